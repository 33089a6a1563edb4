#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoroTask>

#include "Platform/Desktop/CommandUrlOpener.hpp"
#include "Platform/Desktop/UrlOpener.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

using namespace std::chrono_literals;
using platform::CommandUrlOpener;
using platform::UrlOpener;
using platform::testing::waitUntil;

const QUrl kPage(QStringLiteral("https://music.example/album/1?i=2&x=%C3%AD"));

// A folder of stand-ins for the desktop's opener, put first on PATH while the test runs.
class UrlOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    path_ = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(folder_.path()) + ':' + path_);
  }
  void TearDown() override { qputenv("PATH", path_); }

  QString file(const QString& name) const { return folder_.filePath(name); }
  void writeScript(const QString& name, const QByteArray& body) {
    QFile script(file(name));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // A script that waits until the test releases it, then exits with `status`.
  void writeWaitingScript(const QString& name, int status) {
    writeScript(name, "while [ ! -e '" + QFile::encodeName(file(QStringLiteral("release"))) +
                          "' ]; do sleep 0.02; done\ntouch '" + QFile::encodeName(file(QStringLiteral("ended"))) +
                          "'\nexit " + QByteArray::number(status) + "\n");
  }
  // Lets a waiting script end, and waits until it did (its folder goes with the test).
  void release() {
    QFile(file(QStringLiteral("release"))).open(QIODevice::WriteOnly);
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(file(QStringLiteral("ended"))); }, 10s));
    QFile::remove(file(QStringLiteral("release")));
    QFile::remove(file(QStringLiteral("ended")));
  }

  platform::testing::ApplicationGuard app_;
  QTemporaryDir folder_;
  QByteArray path_;
};

// The answer is what xdg-open reported, not that it could be started.
TEST_F(UrlOpenerTest, theSystemOpenerAnswersWhatXdgOpenReported) {
  struct Case {
    const char* label;
    const char* script;  // the xdg-open on PATH; nullptr: none there
    bool opened;
  };
  const QByteArray seen = QFile::encodeName(file(QStringLiteral("seen")));
  const QByteArray records = "printf '%s' \"$1\" > '" + seen + "'\n";
  const Case cases[] = {
      {"opened", "exit 0\n", true},
      {"no method available", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n", false},
      {"killed", "kill -9 $$\n", false},
      {"no opener on this desktop", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QFile::remove(file(QStringLiteral("seen")));
    QFile::remove(file(QStringLiteral("xdg-open")));
    const QByteArray oldPath = qgetenv("PATH");
    if (c.script != nullptr) {
      writeScript(QStringLiteral("xdg-open"), records + c.script);
    } else {
      qputenv("PATH", QFile::encodeName(folder_.path()));  // nothing else to find
    }
    EXPECT_EQ(QCoro::waitFor(UrlOpener::system().open(kPage)), c.opened);
    qputenv("PATH", oldPath);
    if (c.script != nullptr) {
      QFile page(file(QStringLiteral("seen")));
      ASSERT_TRUE(page.open(QIODevice::ReadOnly));
      EXPECT_EQ(QUrl(QString::fromUtf8(page.readAll()), QUrl::StrictMode), kPage) << "the address as one argument";
    }
  }
  EXPECT_FALSE(QCoro::waitFor(UrlOpener::system().open(QUrl())));
}

// The opener's exit is awaited from the event loop: the thread goes on with
// other work meanwhile, and the answer comes when the command ends.
TEST_F(UrlOpenerTest, waitingForTheOpenerLeavesTheThreadFree) {
  for (const int status : {0, 3}) {
    SCOPED_TRACE(status);
    writeWaitingScript(QStringLiteral("opener"), status);
    CommandUrlOpener opener({file(QStringLiteral("opener"))});
    auto opening = opener.open(kPage);
    EXPECT_FALSE(opening.isReady());
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    ASSERT_TRUE(waitUntil([&] { return timerRan; }, 10s));
    EXPECT_FALSE(opening.isReady());
    release();
    EXPECT_EQ(QCoro::waitFor(std::move(opening)), status == 0);
  }
}

// An opener still running after the grace has found a handler that runs in
// its foreground (a browser started by xdg-open): that counts as opened.
TEST_F(UrlOpenerTest, anOpenerStillRunningAfterTheGraceCountsAsOpened) {
  writeWaitingScript(QStringLiteral("opener"), 3);
  CommandUrlOpener opener({file(QStringLiteral("opener"))}, 50ms);
  EXPECT_TRUE(QCoro::waitFor(opener.open(kPage)));
  release();
}

// A command that cannot be started is answered as soon as that is known, not
// at the start time-out: the heart does not hang on a desktop without an opener.
TEST_F(UrlOpenerTest, aCommandThatCannotStartIsAnsweredAtOnce) {
  QFile notExecutable(file(QStringLiteral("not-executable")));
  ASSERT_TRUE(notExecutable.open(QIODevice::WriteOnly));
  notExecutable.write("#!/bin/sh\nexit 0\n");
  notExecutable.close();
  for (const QString& name : {QStringLiteral("nowhere"), QStringLiteral("not-executable")}) {
    SCOPED_TRACE(name.toStdString());
    CommandUrlOpener opener({file(name)});
    auto opening = opener.open(kPage);
    ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }, 5s)) << "answered only at the start time-out";
    EXPECT_FALSE(QCoro::waitFor(std::move(opening)));
  }
}

}  // namespace
