/*
 * Tests for KeychainStore, which keeps credentials in a keychain under one service name and moves
 * legacy values out of user defaults. The synchronous cases run over an in-memory keychain. The
 * asynchronous cases use a keychain that holds its calls, or a Secret Service that never answers,
 * to show one thing: the music services' constructors, scrobbles, settings-pane disconnects and
 * logins queue keychain work off the main thread, in order, while the main event loop keeps
 * running. The last case uses the sandbox's real keyring and a real defaults file and checks that
 * a secret shows up in no captured output and no file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Services/LastFMScrobbler.hpp"
#include "Driftdial/Services/SpotifySaver.hpp"
#include "Driftdial/Settings/ConnectionsSettingsView.hpp"
#include "Driftdial/Settings/SettingsKeys.hpp"
#include "Services/AccountServiceParts.hpp"
#include "Services/CapturedOutput.hpp"
#include "Platform/Keychain/SecretServiceKeychain.hpp"
#include "Platform/Keychain/Testing/HeldKeychain.hpp"
#include "Platform/Keychain/Testing/InMemoryKeychain.hpp"
#include "Platform/Keychain/Testing/SilentSecretService.hpp"
#include "Platform/Testing/CapturedLog.hpp"
#include "Platform/Testing/FileSearch.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace {

using driftdial::KeychainStore;

// Each test gets a fresh in-memory keychain, defaults built from an empty QString, and a store
// over both. SetUp makes sure a Qt application exists before any test body runs.
class KeychainStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::ensureApplication(); }
  platform::testing::InMemoryKeychain keychain;
  platform::UserDefaults defaults{QString()};
  KeychainStore store{keychain, defaults};
};

// Setting the same account twice replaces the item instead of adding one, so the item count stays
// 1. Setting nullopt deletes the item. An empty string is stored as an empty value, which reads
// back differently from an absent one.
TEST_F(KeychainStoreTest, setReplacesRemovesAndKeepsEmptyText) {
  EXPECT_TRUE(store.set("one", "lastfm_session_key"));
  EXPECT_TRUE(store.set("two", "lastfm_session_key"));
  EXPECT_EQ(store.get("lastfm_session_key"), "two");
  EXPECT_EQ(keychain.itemCount(), 1u);
  // The raw read goes straight to the keychain: the store writes under its fixed service name,
  // with the given name as the account.
  EXPECT_EQ(keychain.read("se.vyk.Driftdial", "lastfm_session_key"), "two") << "items live under the app's service";

  EXPECT_TRUE(store.set(std::nullopt, "lastfm_session_key"));
  EXPECT_EQ(store.get("lastfm_session_key"), std::nullopt);
  // The item is already gone after set(nullopt), so this checks that removing it again still
  // reports success.
  EXPECT_TRUE(store.remove("lastfm_session_key")) << "removing a missing item is no error";

  EXPECT_TRUE(store.set("", "spotify_access_token"));
  EXPECT_EQ(store.get("spotify_access_token"), "");
}

// While writes fail, set returns false and get still returns the earlier value, so a failed write
// never leaves the account empty.
TEST_F(KeychainStoreTest, failedWriteKeepsTheOldCredential) {
  ASSERT_TRUE(store.set("old-token", "spotify_refresh_token"));
  keychain.failWrites = true;
  EXPECT_FALSE(store.set("new-token", "spotify_refresh_token"));
  EXPECT_EQ(store.get("spotify_refresh_token"), "old-token");
}

// The two bytes written are not valid UTF-8, and get reports such an item as absent rather than
// returning text it cannot decode.
TEST_F(KeychainStoreTest, textThatIsNotUtf8ReadsAsAbsent) {
  keychain.write(KeychainStore::service, "lastfm_session_key", "\xc3\x28");
  EXPECT_EQ(store.get("lastfm_session_key"), std::nullopt);
}

// Each case builds its own keychain, defaults and store, so no state carries over between cases.
// The rules traced are these. An existing keychain item wins, and the legacy default is still
// removed. A non-empty legacy value moves into the keychain. An empty legacy string stays where it
// is and nothing is written. A failed write keeps the legacy value, so it is not lost.
TEST_F(KeychainStoreTest, migrationMovesOnlyWhatTheKeychainReallyHolds) {
  struct Case {
    const char* name;
    std::optional<std::string> item;  // already in the keychain
    std::optional<QString> legacy;    // in the defaults
    bool writesFail;
    std::optional<std::string> itemAfter;
    std::optional<QString> legacyAfter;
  };
  const Case cases[] = {
      {"item present wins", "kept", QStringLiteral("other"), false, "kept", std::nullopt},
      {"legacy moves in", std::nullopt, QStringLiteral("secret"), false, "secret", std::nullopt},
      {"empty legacy stays", std::nullopt, QString(""), false, std::nullopt, QString("")},
      {"nothing to move", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
      {"failed write keeps legacy", std::nullopt, QStringLiteral("secret"), true, std::nullopt,
       QStringLiteral("secret")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::InMemoryKeychain kc;
    platform::UserDefaults d{QString()};
    KeychainStore s{kc, d};
    if (c.item) kc.write(KeychainStore::service, "lastfm_session_key", *c.item);
    if (c.legacy) d.setString(QStringLiteral("lastfm_session_key"), *c.legacy);
    kc.failWrites = c.writesFail;

    // Both names are the same here, so the keychain account and the defaults key coincide.
    s.migrate("lastfm_session_key", "lastfm_session_key");

    EXPECT_EQ(s.get("lastfm_session_key"), c.itemAfter);
    EXPECT_EQ(d.string(QStringLiteral("lastfm_session_key")), c.legacyAfter);
  }
}

// HeldKeychain parks calls until release(), and callsWaiting() counts the parked calls. The
// saver's migration, the scrobble's key read and an explicit read are all queued. Exactly one
// parked call means the rest wait behind it. After the release, the read sees the migrated token
// and the scrobble goes out with its key.
TEST(KeychainStoreAsyncTest, callsWaitOnTheKeychainThreadInOrderWhileTheMainThreadRuns) {
  driftdial::testing::AccountServiceParts parts;
  platform::testing::HeldKeychain keychain;
  // The session key is already in the inner keychain, so the scrobble needs only a read to find
  // it.
  keychain.inner.write(KeychainStore::service, driftdial::LastFMScrobbler::sessionKeyKeychain, "session-key-1");
  platform::UserDefaults defaults{QString()};
  // This legacy token in defaults gives the saver's construction a credential to move into the
  // keychain.
  defaults.setString(QStringLiteral("spotify_access_token"), QStringLiteral("legacy-token"));
  KeychainStore store(keychain, defaults);
  parts.server.setReply("/2.0/", 200, R"({"scrobbles":{}})");

  // The music services move their legacy credentials and a song is scrobbled:
  // none of it may wait for the keychain here.
  driftdial::LastFMScrobbler scrobbler(
      {parts.server.url(QStringLiteral("/2.0/")), parts.server.url(QStringLiteral("/api/auth/")), QStringLiteral("key"),
       QStringLiteral("secret")},
      parts.http, store, defaults, parts.opener);
  driftdial::SpotifySaver saver(
      {parts.server.url(), parts.server.url(), parts.server.url(), QStringLiteral("id"), QStringLiteral("secret")},
      parts.http, store, defaults, parts.opener);
  scrobbler.scrobble(QStringLiteral("A"), QStringLiteral("T"), std::chrono::system_clock::now());
  std::optional<std::optional<std::string>> read;
  QCoro::connect(store.getAsync("spotify_access_token"), QCoreApplication::instance(),
                 [&read](const std::optional<std::string>& value) { read = value; });
  bool timerRan = false;
  QTimer::singleShot(0, [&timerRan] { timerRan = true; });
  // A zero-delay timer only fires once the main event loop runs. So timerRan, seen while a call is
  // parked, proves the main thread kept turning.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return timerRan && keychain.callsWaiting() == 1; }));
  // While the keychain is held, the read has not completed and no scrobble has reached the server,
  // because the scrobble needs its session key first.
  EXPECT_FALSE(read);
  EXPECT_TRUE(parts.server.requests().isEmpty());

  keychain.release();
  ASSERT_TRUE(platform::testing::waitUntil([&] { return read.has_value(); }));
  EXPECT_EQ(*read, "legacy-token") << "the read queued behind the migration sees its result";
  EXPECT_FALSE(defaults.contains(QStringLiteral("spotify_access_token")));
  // The scrobble is sent only after the released keychain hands over its session key.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return parts.server.requests().size() == 1; }));
  EXPECT_TRUE(parts.server.requests()[0].body.contains("sk=session-key-1")) << "the scrobble went out with its key";
}

// A Secret Service on the session bus that never answers: the music services'
// constructors and a scrobble leave the main thread free. The silent service is
// served by this thread's event loop, so it only sees the calls if this thread
// is not the one waiting for them.
TEST(KeychainStoreAsyncTest, silentSecretServiceLeavesTheMainThreadAnswering) {
  // Skipped unless a session bus exists, since the silent service registers on it.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the session bus";
  driftdial::testing::AccountServiceParts parts;
  platform::testing::SilentSecretService silent;
  ASSERT_TRUE(silent.isRegistered());
  ::setenv("SECRET_SERVICE_BUS_NAME", silent.busName().toUtf8().constData(), 1);
  {
    // This is built after SECRET_SERVICE_BUS_NAME points at the silent service, with a two-second
    // limit per call, which the scope's end relies on to finish.
    platform::SecretServiceKeychain impatient(std::chrono::seconds(2));
    platform::UserDefaults defaults{QString()};
    // A legacy session key in defaults gives the scrobbler's construction a migration to queue
    // against the silent service.
    defaults.setString(QString::fromLatin1(driftdial::LastFMScrobbler::sessionKeyKeychain), QStringLiteral("legacy"));
    KeychainStore store(impatient, defaults);
    parts.server.setReply("/2.0/", 200, R"({"scrobbles":{}})");
    driftdial::LastFMScrobbler scrobbler(
        {parts.server.url(QStringLiteral("/2.0/")), parts.server.url(QStringLiteral("/api/auth/")),
         QStringLiteral("key"), QStringLiteral("secret")},
        parts.http, store, defaults, parts.opener);
    driftdial::SpotifySaver saver(
        {parts.server.url(), parts.server.url(), parts.server.url(), QStringLiteral("id"), QStringLiteral("secret")},
        parts.http, store, defaults, parts.opener);
    scrobbler.scrobble(QStringLiteral("A"), QStringLiteral("T"), std::chrono::system_clock::now());

    // The silent service only sees calls if this thread's event loop runs, so a positive count
    // shows the calls were made from elsewhere.
    EXPECT_TRUE(platform::testing::waitUntil([&] { return silent.callsReceived() > 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(parts.server.requests().isEmpty()) << "no session key read: nothing reported";
    // Leaving the scope waits for the queued calls, each ended by the 2 s time-out.
  }
  ::unsetenv("SECRET_SERVICE_BUS_NAME");
}

// The longest the main thread went without running its event loop, from
// start() until now: a beat every 10 ms, so a wait on the keychain shows as a
// gap of the keychain's deadline.
class MainThreadPulse {
 public:
  // Every 10 ms timeout calls note(), so an idle event loop records gaps of about 10 ms.
  MainThreadPulse() {
    beat_.setInterval(10);
    QObject::connect(&beat_, &QTimer::timeout, [this] { note(); });
  }
  // start() must be called right before the action being timed: it clears the longest gap and
  // restarts from now.
  void start() {
    longest_ = {};
    last_ = std::chrono::steady_clock::now();
    beat_.start();
  }
  // note() runs once more here so that a gap still in progress at the time of the call is counted
  // too.
  std::chrono::milliseconds longestGap() {
    note();
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
  }

 private:
  // Example: beats at 0, 10 and 20 ms, then a 3 s stall, give a longest gap of about 3000 ms,
  // which fails a check against a 3 s deadline.
  void note() {
    const auto now = std::chrono::steady_clock::now();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  QTimer beat_;
  std::chrono::steady_clock::time_point last_;
  std::chrono::steady_clock::duration longest_{};
};

// A Secret Service that never answers behind the settings pane and the
// Spotify saver: each Disconnect and a login leave the main thread running its
// event loop (it never stops for as long as one keychain deadline), the rows
// switch at once, and every call ends by the deadline with the line that says so.
TEST(KeychainStoreAsyncTest, disconnectsAndLoginOverASilentSecretServiceLeaveTheMainThreadAnswering) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the session bus";
  using namespace std::chrono_literals;
  namespace Keys = driftdial::SettingsKeys;
  // The settings pane creates widgets, so a widget application is needed, not just a core one.
  platform::testing::WidgetApplicationGuard widgets;
  driftdial::testing::AccountServiceParts parts;
  // Collects the keychain log category, so that time-outs can be counted by their log lines.
  platform::testing::CapturedLog log("driftdial.platform.keychain");
  platform::testing::SilentSecretService silent;
  ASSERT_TRUE(silent.isRegistered());
  ::setenv("SECRET_SERVICE_BUS_NAME", silent.busName().toUtf8().constData(), 1);
  // Counts the log lines that report a given operation timed out. Each call that reaches the
  // silent service is expected to end with one such line.
  const auto timedOut = [&log](const char* operation) {
    return log.lines().count(QString::fromLatin1(operation) +
                             QStringLiteral(" failed: the Secret Service did not answer in time"));
  };
  {
    // A main-thread wait on any keychain call would show as a pulse gap of about this deadline, so
    // every gap must stay below it.
    constexpr auto deadline = 3s;
    platform::SecretServiceKeychain impatient(deadline);
    platform::UserDefaults& defaults = parts.defaults;
    KeychainStore store(impatient, defaults);
    // The token endpoint succeeds, so the login can fail only because storing the tokens times
    // out.
    parts.server.setReply("/api/token", 200, R"({"access_token":"a","refresh_token":"r","expires_in":3600})");
    driftdial::SpotifySaver saver(
        {parts.server.url(), parts.server.url(), parts.server.url(), QStringLiteral("id"), QStringLiteral("secret")},
        parts.http, store, defaults, parts.opener);
    defaults.setString(Keys::lastfmUsername, QStringLiteral("anna"));
    defaults.setString(Keys::spotifyUsername, QStringLiteral("bo"));
    driftdial::ConnectionsSettingsView::Services services;
    services.spotifyDisconnect = [&saver] { saver.disconnect(); };
    // spotifyIsConfigured always returns true, so the pane treats Spotify as configured.
    services.spotifyIsConfigured = [] { return true; };
    auto pane = std::make_unique<driftdial::ConnectionsSettingsView>(defaults, store, services);
    MainThreadPulse pulse;

    {
      SCOPED_TRACE("Spotify disconnect");
      pulse.start();
      pane->spotifyButton().click();
      // The status changes as soon as the button is clicked, before either keychain delete has
      // answered.
      EXPECT_EQ(pane->spotifyStatus().text(), QStringLiteral("Not connected"));
      // The Spotify disconnect is expected to issue two deletes, each ending in a time-out line.
      EXPECT_TRUE(platform::testing::waitUntil([&] { return timedOut("Keychain delete") == 2; }, 60s));
      EXPECT_LT(pulse.longestGap(), deadline) << "the main thread waited for the keychain";
    }
    {
      SCOPED_TRACE("Spotify login");
      std::optional<bool> connected;
      pulse.start();
      // The token exchange succeeds against the server, but the keychain store times out, so the
      // login must report false.
      QCoro::connect(saver.completeAuth(QStringLiteral("code")), pane.get(), [&connected](bool ok) { connected = ok; });
      EXPECT_TRUE(platform::testing::waitUntil([&] { return connected.has_value(); }, 60s));
      EXPECT_LT(pulse.longestGap(), deadline) << "the main thread waited for the keychain";
      EXPECT_EQ(connected, false);
      // No expiry default is written when the tokens could not be stored.
      EXPECT_FALSE(defaults.contains(QLatin1String(driftdial::SpotifySaver::tokenExpiresKey)));
      EXPECT_GE(timedOut("Keychain store"), 1);
    }
    {
      SCOPED_TRACE("Last.fm disconnect, the window closed at once");
      pulse.start();
      // The username default is cleared at once, and the pane is destroyed right after the click.
      // The queued delete still runs to its time-out, which brings the delete count to three.
      pane->lastfmButton().click();
      EXPECT_EQ(pane->lastfmStatus().text(), QStringLiteral("Not connected"));
      EXPECT_FALSE(defaults.contains(Keys::lastfmUsername));
      pane.reset();
      EXPECT_TRUE(platform::testing::waitUntil([&] { return timedOut("Keychain delete") == 3; }, 60s));
      EXPECT_LT(pulse.longestGap(), deadline) << "the main thread waited for the keychain";
    }
  }
  ::unsetenv("SECRET_SERVICE_BUS_NAME");
  // Checked after the scope ends: the silent service must have received keychain calls.
  EXPECT_GT(silent.callsReceived(), 0);
}

// Real keyring, real defaults file: after a migration the secret is nowhere in
// the test's files or output.
TEST(KeychainStoreSecretTest, secretNeverAppearsInOutputOrPlainFiles) {
  // Runs only in the test sandbox, which provides a work directory to search and a session bus
  // with a real keyring.
  const char* work = std::getenv("DRIFTDIAL_TEST_WORK");
  if (!work || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the test sandbox";
  platform::testing::ensureApplication();
  // Capture starts before the keychain or defaults can print anything.
  driftdial::testing::CapturedOutput captured;

  // The process id makes the secret and the account unique to this run, so leftover items or
  // parallel runs do not match.
  const std::string secret = "probe-secret-" + std::to_string(::getpid()) + "-5e55";
  const std::string account = "lastfm_session_key_probe_" + std::to_string(::getpid());
  // The temporary directory lies under the work directory, so the file search below covers the
  // defaults file.
  QTemporaryDir dir(QString::fromUtf8(work) + QStringLiteral("/keychain-XXXXXX"));
  {
    platform::SecretServiceKeychain keychain;
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    defaults.setString(QString::fromStdString(account), QString::fromStdString(secret));
    KeychainStore store(keychain, defaults);

    // migrate moves the secret from the defaults file into the real keyring. The rotated value
    // starts with the secret, so the searches below cover it too. remove leaves the keyring
    // without the probe item.
    store.migrate(account, account);
    EXPECT_EQ(store.get(account), secret);
    EXPECT_FALSE(defaults.contains(QString::fromStdString(account)));
    EXPECT_TRUE(store.set(secret + "-rotated", account));
    EXPECT_TRUE(store.remove(account));
  }
  // Capture ends before any check, so the failure messages and the dumped output are not captured
  // themselves.
  const std::string output = captured.finish();

  EXPECT_EQ(output.find(secret), std::string::npos) << output;
  // No file under the work directory may hold the secret, including the defaults file that held it
  // before the migration.
  EXPECT_THAT(platform::testing::filesContaining(work, secret), ::testing::IsEmpty());
}

}  // namespace
