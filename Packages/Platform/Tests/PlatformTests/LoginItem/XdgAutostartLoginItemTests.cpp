/*
 * Tests XdgAutostartLoginItem with a fresh temporary directory as its base folder, so entries land
 * under an autostart subfolder there and no real session is touched. The fixture builds items from
 * an app id, a display name and a one-word command. Its raw read and write helpers let a test
 * check the exact bytes the item wrote, or plant files that the item must then interpret. Some
 * checks read status through a new item, which shows that the state comes from the file and not
 * from the instance.
 */
#include "Platform/LoginItem/XdgAutostartLoginItem.hpp"

#include "Platform/Testing/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace platform {
namespace {

using Status = LoginItem::Status;

class XdgAutostartLoginItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApplication();
    // Fails the test before any case runs if the temporary directory could not be made, since
    // every path below is derived from it.
    ASSERT_TRUE(dir.isValid());
  }
  XdgAutostartLoginItem item(const QString& appId = QStringLiteral("wrenradio")) const {
    return XdgAutostartLoginItem({appId, QStringLiteral("Wren Radio"), {QStringLiteral("/usr/bin/wrenradio")}},
                                 dir.path());
  }
  QString entryPath(const QString& appId = QStringLiteral("wrenradio")) const {
    return dir.filePath(QStringLiteral("autostart/%1.desktop").arg(appId));
  }
  QByteArray read(const QString& path) const {
    QFile file(path);
    // A missing or unreadable file gives an empty array, which compares unequal to any expected
    // entry text.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void write(const QString& path, const QByteArray& bytes) const {
    // A fresh temporary directory has no autostart folder, so the parent folders are made before
    // the file is opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An ASSERT in a void helper only leaves the helper; the calling test goes on after a failed
    // open.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // GoogleTest builds a new fixture for each test, so each test starts with an empty directory,
  // which is removed when the fixture is destroyed.
  QTemporaryDir dir;
};

TEST_F(XdgAutostartLoginItemTest, registerWritesTheEntryAndUnregisterRemovesIt) {
  auto loginItem = item();
  EXPECT_EQ(loginItem.status(), Status::notRegistered);
  EXPECT_TRUE(loginItem.unregisterItem()) << "nothing to remove is no failure";

  ASSERT_TRUE(loginItem.registerItem());
  EXPECT_EQ(loginItem.filePath(), entryPath());
  EXPECT_EQ(read(entryPath()),
            "[Desktop Entry]\nType=Application\nName=Wren Radio\nExec=/usr/bin/wrenradio\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(loginItem.status(), Status::enabled);
  // A second instance (a later run) reads the same state from the file.
  EXPECT_EQ(item().status(), Status::enabled);

  ASSERT_TRUE(loginItem.unregisterItem());
  EXPECT_FALSE(QFile::exists(entryPath()));
  EXPECT_EQ(loginItem.status(), Status::notRegistered);
}

TEST_F(XdgAutostartLoginItemTest, entryTheSessionSwitchedOffIsNotRegistered) {
  const struct {
    const char* text;
    Status status;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", Status::notRegistered},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", Status::notRegistered},
      {"[Desktop Entry]\nExec=x\nHidden=false\n", Status::enabled},
      // Keys of another group do not switch the entry off.
      {"[Desktop Entry]\nExec=x\n[Desktop Action stop]\nHidden=true\n", Status::enabled},
      {"not a desktop entry", Status::notRegistered},
      {"", Status::notRegistered},
  };
  // Each case overwrites the same entry file and a fresh item reads it, so no state carries over
  // between cases.
  for (const auto& c : cases) {
    write(entryPath(), c.text);
    EXPECT_EQ(item().status(), c.status) << c.text;
  }
}

TEST_F(XdgAutostartLoginItemTest, unusableAppIdTouchesNoFile) {
  for (const QString& id : {QString(), QStringLiteral("../evil"), QStringLiteral("a/b"), QStringLiteral(".hidden"),
                            QStringLiteral("with space")}) {
    auto loginItem = item(id);
    EXPECT_EQ(loginItem.status(), Status::notFound) << id.toStdString();
    EXPECT_FALSE(loginItem.registerItem()) << id.toStdString();
    EXPECT_TRUE(loginItem.filePath().isEmpty());
  }
  // Not even the autostart folder may appear: each rejected id must stop before any directory is
  // made.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(XdgAutostartLoginItemTest, registerFailsWhereTheFolderCannotBeMade) {
  // A file where the autostart folder belongs (root ignores permissions).
  write(dir.filePath(QStringLiteral("autostart")), "in the way");
  auto loginItem = item();
  // mkpath cannot turn the plain file into a folder, so registering fails and the status stays
  // notRegistered.
  EXPECT_FALSE(loginItem.registerItem());
  EXPECT_EQ(loginItem.status(), Status::notRegistered);
}

TEST_F(XdgAutostartLoginItemTest, commandIsQuotedForTheLauncher) {
  const struct {
    const char* argument;
    const char* exec;
  } cases[] = {
      {"/usr/bin/wrenradio", "/usr/bin/wrenradio"},
      {"/opt/My Apps/radio", "\"/opt/My Apps/radio\""},
      {"/opt/100%/radio", "/opt/100%%/radio"},
      {"/opt/a\"b$c`d\\e", "\"/opt/a\\\"b\\$c\\`d\\\\e\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XdgAutostartLoginItem::quoteExecArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.exec))
        << c.argument;
  }
  // In the file, the whole value is escaped once more (a backslash doubles, a
  // newline in the name cannot start a key of its own).
  const QString text = XdgAutostartLoginItem::desktopEntry(
      {QStringLiteral("x"), QStringLiteral("Two\nHidden=true"), {QStringLiteral("/a b\\c"), QStringLiteral("--x")}});
  EXPECT_TRUE(text.contains(QStringLiteral("Name=Two\\nHidden=true\n"))) << text.toStdString();
  // The argument holds one backslash. Quoting for the launcher doubles it to two inside the
  // quotes, and the file's own escaping doubles it again, so the file holds four.
  EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/a b\\\\\\\\c\" --x\n"))) << text.toStdString();
}

}  // namespace
}  // namespace platform
