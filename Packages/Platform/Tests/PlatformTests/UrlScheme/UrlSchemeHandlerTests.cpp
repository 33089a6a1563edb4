/*
 * Tests the single-instance URL hand-off. A first UrlSchemeHandler starts as Running and listens
 * on a Unix socket in a per-user folder. Later starts, built on another thread through
 * startElsewhere, send it their URL lists and end as Forwarded, and the running instance reports
 * each list through urlsReceived. The running instance answers only while this thread turns its
 * event loop, which waitUntil does while a later start blocks. Other tests cover folder and socket
 * permissions, refused folders, a stale socket, junk, floods, idle and silent connections, running
 * out of descriptors, and the static helpers urlArguments and urlText.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <utility>
#include <vector>

#include "Platform/Testing/CapturedLog.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UrlScheme/UrlSchemeHandler.hpp"

namespace {

using platform::UrlSchemeHandler;
using platform::testing::waitUntil;
using Role = UrlSchemeHandler::Role;

// A raw connection to a Unix socket, as a misbehaving peer opens it; -1 when refused.
int connectRaw(const QString& path) {
  // The path goes in the local file-name encoding, as the kernel reads sun_path. The memcpy copies
  // no terminator, but the zero-initialised address already ends the string after it.
  const QByteArray name = QFile::encodeName(path);
  // SOCK_CLOEXEC keeps this descriptor out of any child process the test might start.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  // A refused connect means nothing listens there. The descriptor is closed at once, so the flood
  // test counts the refusal without holding a descriptor for it.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Lowers this process's descriptor limit for a test (to an ordinary desktop's
// 1024, say) and puts it back afterwards.
class DescriptorLimit {
 public:
  // Only the soft limit is lowered, and it is capped at the hard limit, which setrlimit would
  // otherwise reject. A soft limit of 1024 with a hard limit of 4096 gives 1024; with a hard limit
  // of 512 it gives 512.
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(soft, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  // The saved soft and hard values come back. The hard limit was never touched, so raising the
  // soft limit again is allowed.
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// The count is used as a difference between two calls in the flood test, where any fixed offset
// cancels out. The failed-accept test uses it with eight descriptors of headroom to set a limit
// just above what is open now.
int openFileDescriptors() { return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).count()) - 2; }

class UrlSchemeHandlerTest : public ::testing::Test {
 protected:
  // folder() names a subfolder that is never created here, so each test starts without it.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString folder() const { return dir.filePath(QStringLiteral("driftdial")); }

  // A later start, as its own process would do it: blocking, on another thread,
  // while this thread's event loop serves the running instance.
  Role startElsewhere(const QStringList& urls) {
    // std::launch::async forces a separate thread. A blocking start on this thread would stop the
    // event loop that the running instance needs in order to answer it.
    auto later = std::async(std::launch::async, [this, urls] {
      UrlSchemeHandler handler(folder());
      return handler.start(urls, std::chrono::seconds(5));
    });
    // The future is polled with a zero timeout so waitUntil keeps turning this thread's loop.
    // get() is called only once the result is ready.
    EXPECT_TRUE(waitUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return later.get();
  }

  platform::testing::ApplicationGuard app;
  QTemporaryDir dir;
};

// Two later starts, the first with two URLs and the second with none, must each give exactly one
// urlsReceived emission.
TEST_F(UrlSchemeHandlerTest, laterStartsHandTheirUrlsToTheRunningInstanceExactlyOnce) {
  UrlSchemeHandler running(folder());
  QSignalSpy received(&running, &UrlSchemeHandler::urlsReceived);
  ASSERT_EQ(running.start({}), Role::Running);

  // As written: no case is lowered, no escape undone.
  const QStringList urls = {QStringLiteral("driftdial://lastfm?token=a%26b"),
                            QStringLiteral("DriftDial://Spotify?code=c&state=s")};
  EXPECT_EQ(startElsewhere(urls), Role::Forwarded);
  ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
  // The list arrives in the order sent, with the mixed-case scheme and the %26 escape unchanged.
  EXPECT_EQ(received[0][0].toStringList(), urls);

  EXPECT_EQ(startElsewhere({}), Role::Forwarded) << "a plain second start ends too";
  ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
  EXPECT_TRUE(received[1][0].toStringList().isEmpty());
  // This passes only if no third emission arrives within 100 ms, so a duplicate delivery would
  // fail it.
  EXPECT_FALSE(waitUntil([&] { return received.size() > 2; }, std::chrono::milliseconds(100)));
}

// The folder must be exactly 0700, and the socket file must have no group or other permission
// bits.
TEST_F(UrlSchemeHandlerTest, socketAndFolderAreThisUsersAlone) {
  UrlSchemeHandler running(folder());
  ASSERT_EQ(running.start({}), Role::Running);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(QFile::encodeName(running.socketPath()).constData(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 077, 0u);
}

// An orderly end (a SIGTERM quits like the menu) leaves no empty folder behind in
// the temporary folder; a folder that was there before, or still serves another
// instance, stays.
TEST_F(UrlSchemeHandlerTest, theFolderGoesWithTheInstanceThatMadeIt) {
  // There are three phases. A folder the instance made goes with it. A folder that was there
  // before stays. A folder holding another file stays.
  const auto exists = [this] { return QFileInfo::exists(folder()); };
  {
    UrlSchemeHandler running(folder());
    ASSERT_EQ(running.start({}), Role::Running);
    EXPECT_EQ(startElsewhere({}), Role::Forwarded);
    EXPECT_TRUE(exists()) << "a later start removed the running instance's folder";
    // The second later start shows that the first one left the running instance's socket working.
    EXPECT_EQ(startElsewhere({}), Role::Forwarded) << "the running instance no longer reachable";
  }
  // The running handler's destructor has run, so the folder it created is gone.
  EXPECT_FALSE(exists());

  // Made beforehand with mode 0700, the folder passes start's checks, but the instance did not
  // create it.
  ASSERT_TRUE(QDir().mkpath(folder()));
  ::chmod(QFile::encodeName(folder()).constData(), 0700);
  {
    UrlSchemeHandler running(folder());
    ASSERT_EQ(running.start({}), Role::Running);
  }
  EXPECT_TRUE(exists()) << "a folder made before the instance was removed";
  // The folder stays, but the socket file inside it is still removed.
  EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/url-scheme")));

  // The file named other is closed before running is destroyed, since it was declared later. The
  // handler therefore finds a real file in the folder at shutdown.
  QDir(folder()).removeRecursively();
  {
    UrlSchemeHandler running(folder());
    ASSERT_EQ(running.start({}), Role::Running);
    QFile other(folder() + QStringLiteral("/other"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  }
  EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/other"))) << "a folder still in use was removed";
}

TEST_F(UrlSchemeHandlerTest, refusesAFolderOthersCouldReach) {
  struct Case {
    const char* label;
    std::function<void()> prepare;
  };
  // These are two ways the folder could be reached by others: group and other permission bits of
  // 0755, or a symbolic link to a folder made elsewhere.
  const Case cases[] = {
      {"folder open to others",
       [&] {
         QDir().mkpath(folder());
         ::chmod(QFile::encodeName(folder()).constData(), 0755);
       }},
      {"symbolic link in its place",
       [&] {
         QDir().mkpath(dir.filePath(QStringLiteral("elsewhere")));
         QFile::link(dir.filePath(QStringLiteral("elsewhere")), folder());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // QFile::remove takes away a symbolic link left by the previous case, and removeRecursively
    // takes away a real folder.
    QFile::remove(folder());
    QDir(folder()).removeRecursively();
    c.prepare();
    UrlSchemeHandler handler(folder());
    // The log of the urlscheme category is captured only for this case. Start must write exactly
    // one line, and that line must name the folder.
    platform::testing::CapturedLog log("driftdial.platform.urlscheme");
    EXPECT_EQ(handler.start({}), Role::Unavailable);
    EXPECT_FALSE(handler.isListening());
    ASSERT_EQ(log.lines().size(), 1) << "a second instance running on is said on the console";
    EXPECT_TRUE(log.lines().first().contains(folder()));
  }
}

// The file left behind is a socket that was bound but never listened on. A connect to it is
// refused, so start must treat it as stale, replace it and become Running.
TEST_F(UrlSchemeHandlerTest, socketLeftByACrashedInstanceIsTakenOver) {
  // A crashed instance leaves its socket file behind: bound once, now refusing connections.
  ASSERT_TRUE(QDir().mkpath(folder()));
  ::chmod(QFile::encodeName(folder()).constData(), 0700);
  const QByteArray path = QFile::encodeName(folder() + QStringLiteral("/url-scheme"));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  // bind creates the socket file, and close leaves it on disk, just as a crash would.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  ASSERT_TRUE(QFile::exists(QFile::decodeName(path)));

  UrlSchemeHandler handler(folder());
  QSignalSpy received(&handler, &UrlSchemeHandler::urlsReceived);
  EXPECT_EQ(handler.start({}), Role::Running);
  EXPECT_EQ(startElsewhere({QStringLiteral("driftdial://lastfm?token=t")}), Role::Forwarded);
  EXPECT_TRUE(waitUntil([&] { return received.size() == 1; }));
}

// Junk lines are dropped but still count as one start. An oversized message is cut off with
// nothing emitted. The instance then still serves a normal later start.
TEST_F(UrlSchemeHandlerTest, malformedOrOversizedMessagesDoNoHarm) {
  UrlSchemeHandler running(folder());
  QSignalSpy received(&running, &UrlSchemeHandler::urlsReceived);
  ASSERT_EQ(running.start({}), Role::Running);

  QLocalSocket junk;
  junk.connectToServer(running.socketPath());
  ASSERT_TRUE(junk.waitForConnected(5000));
  // Each line here fails as a URL: no scheme, a bad escape, bytes that are no URL characters, a
  // missing scheme name, and an empty line.
  junk.write("not a url\ndriftdial://%zz\n\x01\xff\n://nohost\n\n");
  ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
  EXPECT_TRUE(received[0][0].toStringList().isEmpty()) << "lines that are no URL are dropped";

  QLocalSocket flood;
  flood.connectToServer(running.socketPath());
  ASSERT_TRUE(flood.waitForConnected(5000));
  // This message is ten bytes past the limit. The handler closes the connection, which the client
  // sees as UnconnectedState.
  flood.write(QByteArray(UrlSchemeHandler::maxMessageBytes + 10, 'a'));
  EXPECT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }));
  EXPECT_EQ(received.size(), 1);

  EXPECT_EQ(startElsewhere({QStringLiteral("driftdial://lastfm?token=t")}), Role::Forwarded);
  ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
}

// The soft limit is lowered to 1024 before the handler starts. If the server kept all 900 idle
// connections, this process would hold about 1800 descriptors, well past the limit. The server's
// share must therefore stay near maxConnections.
TEST_F(UrlSchemeHandlerTest, floodOfIdleConnectionsLeavesTheSocketToALaterStart) {
  DescriptorLimit limit(1024);
  UrlSchemeHandler running(folder());
  QSignalSpy received(&running, &UrlSchemeHandler::urlsReceived);
  ASSERT_EQ(running.start({}), Role::Running);

  // 900 connections that never say a word, opened while this thread serves them.
  const int descriptorsBefore = openFileDescriptors();
  // Only the flood thread touches idle and refused until the future is ready. After that this
  // thread reads them.
  std::atomic<int> refused = 0;
  std::vector<int> idle;
  auto flood = std::async(std::launch::async, [&] {
    for (int i = 0; i < 900; ++i) {
      const int fd = connectRaw(running.socketPath());
      if (fd < 0) {
        ++refused;
      } else {
        idle.push_back(fd);
      }
    }
  });
  ASSERT_TRUE(waitUntil([&] { return flood.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                        std::chrono::seconds(60)));
  EXPECT_EQ(refused, 0);
  EXPECT_TRUE(running.isListening());
  EXPECT_LE(running.openConnections(), UrlSchemeHandler::maxConnections);
  // The server's share is the descriptors opened since the start, minus the ones the client side
  // holds in idle. Eight descriptors are allowed as slack.
  const auto serverSide = openFileDescriptors() - descriptorsBefore - static_cast<int>(idle.size());
  EXPECT_LE(serverSide, UrlSchemeHandler::maxConnections + 8);

  const QStringList login = {QStringLiteral("driftdial://lastfm?token=after-flood")};
  EXPECT_EQ(startElsewhere(login), Role::Forwarded) << "the browser's callback still reaches the first instance";
  ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0][0].value<QStringList>(), login);
  // The idle client descriptors are closed only at the end. They stay open while the later start
  // has to get through.
  for (const int fd : idle) ::close(fd);
}

// A connection that never sends anything must be closed by the handler within 30 seconds. The
// handler's connection count must then return to zero.
TEST_F(UrlSchemeHandlerTest, silentConnectionIsDroppedAfterItsDeadline) {
  UrlSchemeHandler running(folder());
  ASSERT_EQ(running.start({}), Role::Running);
  QLocalSocket silent;
  silent.connectToServer(running.socketPath());
  ASSERT_TRUE(silent.waitForConnected(5000));
  ASSERT_TRUE(waitUntil([&] { return running.openConnections() == 1; }));
  EXPECT_TRUE(waitUntil([&] { return silent.state() == QLocalSocket::UnconnectedState; }, std::chrono::seconds(30)));
  EXPECT_TRUE(waitUntil([&] { return running.openConnections() == 0; }));
}

TEST_F(UrlSchemeHandlerTest, serverClosedByAFailedAcceptListensAgain) {
  UrlSchemeHandler running(folder());
  QSignalSpy received(&running, &UrlSchemeHandler::urlsReceived);
  ASSERT_EQ(running.start({}), Role::Running);

  // A connection waits in the backlog while the process has no descriptor left
  // to accept it with: Qt then closes the server and deletes the socket file.
  // One turn of the waiting loop first: UBSan checks a type's first member call
  // through /proc/self/maps, which it cannot open once descriptors run out.
  bool turned = false;
  // std::exchange answers false the first time and true afterwards, so waitUntil turns the loop at
  // least once before descriptors run out.
  platform::testing::waitUntil([&] { return std::exchange(turned, true); });
  // This connection sits in the listen backlog, because no loop turn has accepted it yet.
  const int waiting = connectRaw(running.socketPath());
  ASSERT_GE(waiting, 0);
  std::vector<int> filler;
  {
    // The limit is set eight above what is open now. The dup loop then uses up the rest until dup
    // fails, leaving accept no descriptor.
    DescriptorLimit limit(static_cast<rlim_t>(openFileDescriptors() + 8));
    for (int fd; (fd = ::dup(waiting)) >= 0;) filler.push_back(fd);
    // Turning the loop makes the server try to accept the waiting connection. That fails and stops
    // it listening.
    ASSERT_TRUE(waitUntil([&] { return !running.isListening(); }));
    for (const int fd : filler) ::close(fd);
  }
  ::close(waiting);

  // The handler must start listening again by itself, within 30 seconds, once descriptors are free
  // again.
  ASSERT_TRUE(waitUntil([&] { return running.isListening(); }, std::chrono::seconds(30)));
  EXPECT_EQ(startElsewhere({QStringLiteral("driftdial://lastfm?token=t")}), Role::Forwarded);
  EXPECT_TRUE(waitUntil([&] { return received.size() == 1; }));
}

// The first argument counts as the program name, even though it looks like a URL. "--verbose" and
// the bad escape are dropped, and the order of the rest is kept.
TEST(UrlSchemeArgumentsTest, takesAbsoluteUrlsAfterTheProgramName) {
  const QStringList arguments = {QStringLiteral("driftdial://lastfm?token=self"),
                                 QStringLiteral("driftdial://lastfm?token=a"), QStringLiteral("--verbose"),
                                 QStringLiteral("driftdial://bad%zz"), QStringLiteral("driftdial://spotify?code=c")};
  EXPECT_EQ(UrlSchemeHandler::urlArguments(arguments),
            (QStringList{QStringLiteral("driftdial://lastfm?token=a"), QStringLiteral("driftdial://spotify?code=c")}));
}

// urlText keeps percent escapes and letter case exactly as written. It encodes other non-ASCII
// text as UTF-8 escapes, for example Å becomes %C3%85. It answers nullopt for blanks, newlines, a
// missing scheme or a bad escape.
TEST(UrlSchemeArgumentsTest, urlTextKeepsTheEncodedFormAsWrittenAndEncodesTheRest) {
  const struct {
    const char* text;
    std::optional<QString> expected;
  } cases[] = {
      {"DriftDial://LastFM?token=A%2Fb", QStringLiteral("DriftDial://LastFM?token=A%2Fb")},
      {"driftdial://lastfm?token=a b", std::nullopt},  // strict: a blank is no URL character
      {"driftdial://lastfm?name=Å", QStringLiteral("driftdial://lastfm?name=%C3%85")},
      {"DriftDial://LastFM?token=é", QStringLiteral("DriftDial://LastFM?token=%C3%A9")},
      {"driftdial://lastfm?name=%41🎵", QStringLiteral("driftdial://lastfm?name=%41%F0%9F%8E%B5")},
      {"driftdial://lastfm?token=a\nb", std::nullopt},
      {"no scheme", std::nullopt},
      {"driftdial://bad%zz", std::nullopt},
  };
  // SCOPED_TRACE labels each failure with its input text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UrlSchemeHandler::urlText(QString::fromUtf8(c.text)), c.expected);
  }
}

}  // namespace
