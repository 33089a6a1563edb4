#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Platform/LoginItem/XdgAutostartLoginItem.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

using platform::LoginItem;
using platform::XdgAutostartLoginItem;

class XdgAutostartLoginItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::ensureApplication();
    ASSERT_TRUE(home.isValid());
  }
  QString autostart() const { return home.filePath(QStringLiteral("autostart")); }
  void writeEntry(const QByteArray& text) {
    QDir().mkpath(autostart());
    QFile file(item.entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  QTemporaryDir home;
  XdgAutostartLoginItem item{QStringLiteral("driftdial"),
                             QStringLiteral("Driftdial"),
                             {QStringLiteral("/opt/drift dial/bin/driftdial")},
                             autostart()};
};

TEST_F(XdgAutostartLoginItemTest, registerWritesTheEntryAndUnregisterRemovesIt) {
  EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
  ASSERT_TRUE(item.registerItem());
  EXPECT_EQ(item.entryPath(), autostart() + QStringLiteral("/driftdial.desktop"));
  EXPECT_EQ(item.status(), LoginItem::Status::Enabled);

  QFile file(item.entryPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(text.contains("\nType=Application\n"));
  EXPECT_TRUE(text.contains("\nExec=\"/opt/drift dial/bin/driftdial\"\n")) << text.toStdString();
  file.close();

  ASSERT_TRUE(item.registerItem()) << "registering twice rewrites the entry";
  ASSERT_TRUE(item.unregisterItem());
  EXPECT_FALSE(QFile::exists(item.entryPath()));
  EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
  EXPECT_TRUE(item.unregisterItem()) << "a missing entry is no error";
}

TEST_F(XdgAutostartLoginItemTest, statusReadsWhetherTheDesktopWouldStartTheEntry) {
  struct Case {
    const char* text;
    LoginItem::Status expected;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=driftdial\n", LoginItem::Status::Enabled},
      {"[Desktop Entry]\nType=Application\nHidden=true\n", LoginItem::Status::NotRegistered},
      {"[Desktop Entry]\nType=Application\nX-GNOME-Autostart-enabled=false\n", LoginItem::Status::NotRegistered},
      {"[Other]\nType=Application\n", LoginItem::Status::NotRegistered},
      {"not a desktop entry at all", LoginItem::Status::NotRegistered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeEntry(c.text);
    EXPECT_EQ(item.status(), c.expected);
  }
}

TEST_F(XdgAutostartLoginItemTest, failuresAnswerFalseAndKeepWhatIsThere) {
  // A file where the autostart folder should be: nothing can be written below it.
  QFile blocker(autostart());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(item.registerItem());
  EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);

  // A folder where the entry should be: it cannot be removed as an entry.
  QFile::remove(autostart());
  QDir().mkpath(item.entryPath());
  EXPECT_FALSE(item.unregisterItem());
  EXPECT_TRUE(QFileInfo(item.entryPath()).isDir());
}

TEST_F(XdgAutostartLoginItemTest, execArgumentsAreQuotedByTheDesktopEntryRules) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  const Case cases[] = {
      {"/usr/bin/driftdial", "/usr/bin/driftdial"},
      {"/home/a b/driftdial", "\"/home/a b/driftdial\""},
      {"100%", "100%%"},
      {"say \"hi\" $HOME `x` \\", "\"say \\\"hi\\\" \\$HOME \\`x\\` \\\\\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(XdgAutostartLoginItem::quoteExecArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.quoted));
  }
}

}  // namespace
