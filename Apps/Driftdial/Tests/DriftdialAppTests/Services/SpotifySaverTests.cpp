/*
 * Tests SpotifySaver's login, token refresh, track saving and disconnect against a fake HTTP
 * server, with fixed clocks and keychains that are in memory, can fail or can be held. Each test
 * builds savers through make(), and they share the fixture's server, keychain store and defaults,
 * so state one saver writes is what the next one reads. The tests check the requests the saver
 * sends, what it keeps in the keychain and defaults, and its results for a table of good,
 * malformed and racing inputs. One test runs against the sandbox's real Secret Service keyring and
 * is skipped outside that sandbox.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>

#include "Driftdial/Support/EndpointSettings.hpp"
#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Services/SpotifySaver.hpp"
#include "DriftdialTestPaths.hpp"
#include "Platform/Desktop/Testing/RecordingUrlOpener.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Keychain/SecretServiceKeychain.hpp"
#include "Platform/Keychain/Testing/FaultyKeychain.hpp"
#include "Platform/Keychain/Testing/HeldKeychain.hpp"
#include "Platform/Keychain/Testing/InMemoryKeychain.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Services/AccountServiceParts.hpp"

namespace {

namespace spotify_saver_tests {

using driftdial::KeychainStore;
using driftdial::SpotifySaver;
using platform::testing::FakeHttpServer;
using namespace std::chrono_literals;

// Fixed client credentials. The code-exchange test rebuilds the Basic header from them, and the
// authorize-page test expects kClientId in the page's query.
const QString kClientId = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kClientSecret = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kServiceFixtures =
    QString::fromUtf8(testpaths::kTestDataDir) + QStringLiteral("/Tests/DriftdialAppTests/Fixtures/Services/");
// The wall clock every fixture saver reads, 1'700'000'000 s after the epoch, so a stored expiry is
// this plus the lifetime, e.g. 3600 s gives 1'700'003'600.0.
const std::chrono::system_clock::time_point kNow{1'700'000'000s};

// Builds a token reply with expires_in spliced in as raw text, so tests can send numbers such as
// "3.6e3" or "1e30". A null refresh leaves the field out: tokenReply("a", "r") gives
// {"access_token":"a","expires_in":3600,"refresh_token":"r"}.
QByteArray tokenReply(const char* access, const char* refresh = nullptr, QByteArray expiresIn = "3600") {
  QByteArray body = QByteArray(R"({"access_token":")") + access + R"(","expires_in":)" + expiresIn;
  if (refresh) body += QByteArray(R"(,"refresh_token":")") + refresh + '"';
  return body + '}';
}

class SpotifySaverTest : public ::testing::Test, protected driftdial::testing::AccountServiceParts {
 protected:
  // Gives the three endpoints a successful default reply. ASSERT stops the test at once if a
  // fixture file cannot be read.
  void SetUp() override {
    ASSERT_TRUE(server.setReplyFromFile("/api/token", kServiceFixtures + QStringLiteral("spotify_token.json")));
    server.setReply("/v1/me", 200, R"({"id":"user-42","display_name":"Ada Listener"})");
    ASSERT_TRUE(server.setReplyFromFile("/v1/search", kServiceFixtures + QStringLiteral("spotify_search.json")));
  }
  // Both the accounts and the API base are the server root with its trailing slash stripped, so
  // /api/token, /v1/me and /v1/search all reach the fake server. Track pages are built under /web.
  std::unique_ptr<SpotifySaver> make(QString id = kClientId, QString secret = kClientSecret) {
    SpotifySaver::Configuration config{server.url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash),
                                       server.url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash),
                                       server.url(QStringLiteral("/web")), std::move(id), std::move(secret)};
    // The clocks are lambdas reading the fixture's fields, so a test can move now or loginNow
    // after the saver is built.
    return std::make_unique<SpotifySaver>(
        config, http, store, defaults, opener, [this] { return now; }, [this] { return loginNow; });
  }
  // A connected account whose access token expires `ahead` from now.
  void connect(std::optional<std::chrono::seconds> ahead, const char* access = "old-access",
               const char* refresh = "old-refresh") {
    // A null access or refresh pointer writes nothing, which leaves whatever the keychain already
    // holds.
    if (access) store.set(access, SpotifySaver::accessTokenKey);
    if (refresh) store.set(refresh, SpotifySaver::refreshTokenKey);
    // No expiry is stored when ahead is nullopt; the refresh test counts that as needing a
    // refresh. Otherwise expiry is kNow plus ahead, e.g. 30s gives 1'700'000'030.0.
    if (ahead) defaults.setDouble(SpotifySaver::tokenExpiresKey, 1'700'000'000.0 + static_cast<double>(ahead->count()));
  }
  int tokenRequests() const { return server.requestCount("/api/token"); }
  double storedExpiry() const { return defaults.doubleValue(SpotifySaver::tokenExpiresKey); }

  std::chrono::system_clock::time_point now = kNow;
  // The steady clock the pending login is timed on. The startAuth test advances it by the login's
  // lifetime to expire a state.
  std::chrono::steady_clock::time_point loginNow{1h};
};

TEST_F(SpotifySaverTest, codeExchangeStoresTokensExpiryAndProfile) {
  auto saver = make();
  // The space, &, = and + in the code must come through form-encoded as one value instead of
  // splitting the body.
  ASSERT_TRUE(QCoro::waitFor(saver->completeAuth(QStringLiteral("co de&x=1+2"))));

  // The fixture's saver has sent nothing else, so request 0 is the exchange.
  const auto& exchange = server.requests()[0];
  EXPECT_EQ(exchange.method, "POST");
  EXPECT_EQ(exchange.path(), "/api/token");
  EXPECT_EQ(exchange.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(exchange.header("Authorization"), "Basic " + (kClientId + ":" + kClientSecret).toUtf8().toBase64());
  // The code is one encoded value; the redirect URI reads as the accounts service registered it.
  EXPECT_EQ(exchange.body, "grant_type=authorization_code&code=co%20de%26x%3D1%2B2&redirect_uri=driftdial://spotify");

  EXPECT_EQ(store.get(SpotifySaver::accessTokenKey), "BQD-access-1");
  EXPECT_EQ(store.get(SpotifySaver::refreshTokenKey), "AQD-refresh-1");
  // The fixture token reply's lifetime yields kNow plus 3600 s.
  EXPECT_EQ(storedExpiry(), 1'700'003'600.0);
  // The profile is fetched only after the exchange, and it uses the new access token.
  EXPECT_EQ(server.requests()[1].path(), "/v1/me");
  EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer BQD-access-1");
  EXPECT_EQ(defaults.string(SpotifySaver::usernameKey), "Ada Listener");
  EXPECT_EQ(defaults.string(SpotifySaver::userIdKey), "user-42");
}

TEST_F(SpotifySaverTest, profileDecidesTheStoredNamesButNotTheOutcome) {
  struct Case {
    const char* label;
    int status;
    QByteArray profile;
    std::optional<QString> username;
    std::optional<QString> userId;
  };
  const Case cases[] = {
      {"no display name: the id is the name", 200, R"({"id":"user-42"})", "user-42", "user-42"},
      {"null display name", 200, R"({"id":"user-42","display_name":null})", "user-42", "user-42"},
      {"error reply: names untouched", 401, R"({"error":{"status":401}})", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The defaults are shared across iterations, so the names are cleared before each case and an
    // absent value means this case wrote nothing.
    defaults.remove(SpotifySaver::usernameKey);
    defaults.remove(SpotifySaver::userIdKey);
    server.setReply("/v1/me", c.status, c.profile);
    // Login still succeeds when the profile reply is an error; only the stored names depend on the
    // profile.
    EXPECT_TRUE(QCoro::waitFor(make()->completeAuth(QStringLiteral("code"))));
    EXPECT_EQ(defaults.string(SpotifySaver::usernameKey), c.username);
    EXPECT_EQ(defaults.string(SpotifySaver::userIdKey), c.userId);
  }
}

TEST_F(SpotifySaverTest, failedExchangeOrKeychainWriteStoresNothing) {
  struct Case {
    const char* label;
    int status;
    QByteArray reply;
    bool keychainFails;
  };
  const Case cases[] = {
      {"200 without expires_in", 200, R"({"access_token":"a","refresh_token":"r"})", false},
      {"expires_in a string", 200, R"({"access_token":"a","expires_in":"3600"})", false},
      {"expires_in null", 200, R"({"access_token":"a","expires_in":null})", false},
      {"refresh_token not a string", 200, R"({"access_token":"a","expires_in":3600,"refresh_token":7})", false},
      {"400 invalid_grant", 400, R"({"error":"invalid_grant"})", false},
      {"not JSON", 200, "<html>", false},
      {"keychain refuses the tokens", 200, tokenReply("a", "r"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server.setReply("/api/token", c.status, c.reply);
    // Writes are refused only during the login call and allowed again before the checks and the
    // next case.
    keychain.failWrites = c.keychainFails;
    EXPECT_FALSE(QCoro::waitFor(make()->completeAuth(QStringLiteral("code"))));
    keychain.failWrites = false;
    // No items at all, so a refused write leaves no half of the token pair behind.
    EXPECT_EQ(keychain.itemCount(), 0u);
    EXPECT_FALSE(defaults.contains(SpotifySaver::tokenExpiresKey));
    EXPECT_FALSE(defaults.contains(SpotifySaver::usernameKey));
  }
  // Counted over all seven cases, since the server's counts are not reset between them.
  EXPECT_EQ(server.requestCount("/v1/me"), 0) << "no profile without tokens";
}

TEST_F(SpotifySaverTest, anyNumericLifetimeIsTakenClampedToAYear) {
  struct Case {
    const char* label;
    QByteArray expiresIn;
    double expiry;
  };
  // The clamp ceiling in whole seconds, added to kNow by the cases that overflow.
  const double year = static_cast<double>(SpotifySaver::maxTokenLifetime.count());
  // Fractions are cut toward zero (3600.9 gives 3600), lifetimes of zero or less store kNow
  // itself, and anything above the ceiling, including values past any 64-bit integer, stores kNow
  // plus the ceiling.
  const Case cases[] = {
      {"an hour", "3600", 1'700'000'000.0 + 3600},
      {"an hour written with a fraction", "3600.0", 1'700'000'000.0 + 3600},
      {"a part of a second is not counted", "3600.9", 1'700'000'000.0 + 3600},
      {"an hour in exponent form", "3.6e3", 1'700'000'000.0 + 3600},
      {"none: expired at once", "0", 1'700'000'000.0},
      {"negative: expired at once", "-5", 1'700'000'000.0},
      {"hugely negative", "-1e30", 1'700'000'000.0},
      {"the largest 64-bit lifetime", "9223372036854775807", 1'700'000'000.0 + year},
      {"past the signed 64-bit range", "18446744073709551615", 1'700'000'000.0 + year},
      // Too large for any 64-bit integer: the JSON reader makes it a double.
      {"past the unsigned 64-bit range", "18446744073709551616", 1'700'000'000.0 + year},
      {"a thousand years", "31536000000", 1'700'000'000.0 + year},
      {"beyond any clock", "1e30", 1'700'000'000.0 + year},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server.setReply("/api/token", 200, tokenReply("access", "refresh", c.expiresIn));
    ASSERT_TRUE(QCoro::waitFor(make()->completeAuth(QStringLiteral("code"))));
    EXPECT_EQ(storedExpiry(), c.expiry);
  }
  // A clamped lifetime is still a long one: the token is used without a refresh.
  server.setReply("/api/token", 200, tokenReply("access", "refresh", "9223372036854775807"));
  ASSERT_TRUE(QCoro::waitFor(make()->completeAuth(QStringLiteral("code"))));
  const int before = tokenRequests();
  // A new saver finds the stored access token still far from expiry, so it is returned and no
  // token request is made.
  EXPECT_EQ(QCoro::waitFor(make()->validToken()), "access");
  EXPECT_EQ(tokenRequests(), before);
}

// The real keyring of the sandbox, with one of the two writes refused: what
// the keyring holds afterwards is both new tokens or both old ones.
TEST(SpotifySaverKeyringTest, storesBothTokensOrNeither) {
  // Only the sandbox's own keyring: a desktop's holds the developer's real login.
  if (!std::getenv("DRIFTDIAL_TEST_WORK")) GTEST_SKIP() << "needs the test sandbox";
  platform::testing::ApplicationGuard app;
  FakeHttpServer server;
  server.setReply("/v1/me", 200, R"({"id":"user-42"})");
  platform::HttpClient http;
  platform::SecretServiceKeychain real;
  // Wraps the real keyring so writes to chosen keys are refused while every other call reaches
  // Secret Service.
  platform::testing::FaultyKeychain keychain(real);
  platform::UserDefaults defaults{QString()};
  KeychainStore store(keychain, defaults);
  platform::testing::RecordingUrlOpener opener;
  const QUrl base = server.url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash);
  // This saver is built without the steady clock that the fixture passes.
  SpotifySaver saver({base, base, server.url(QStringLiteral("/web")), kClientId, kClientSecret}, http, store, defaults,
                     opener, [] { return kNow; });
  // Key names as std::string, the element type failWritesTo takes.
  const std::string access(SpotifySaver::accessTokenKey);
  const std::string refresh(SpotifySaver::refreshTokenKey);

  struct Case {
    const char* label;
    std::optional<std::string> oldAccess;
    std::optional<std::string> oldRefresh;
    std::set<std::string> refused;
  };
  // Each key is refused both when old tokens exist and on a first login with none, so a refusal of
  // either write is checked both with and without an earlier pair.
  const Case cases[] = {
      {"access refused", "old-access", "old-refresh", {access}},
      {"refresh refused", "old-access", "old-refresh", {refresh}},
      {"first login, refresh refused", std::nullopt, std::nullopt, {refresh}},
      {"first login, access refused", std::nullopt, std::nullopt, {access}},
  };
  server.setReply("/api/token", 200, tokenReply("new-access", "new-refresh"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Refusals are lifted first so the old state can be written; a nullopt value stands for the
    // first-login cases where no token exists.
    keychain.failWritesTo({});
    ASSERT_TRUE(store.set(c.oldAccess, SpotifySaver::accessTokenKey));
    ASSERT_TRUE(store.set(c.oldRefresh, SpotifySaver::refreshTokenKey));
    keychain.failWritesTo(c.refused);

    EXPECT_FALSE(QCoro::waitFor(saver.completeAuth(QStringLiteral("code"))));

    // After a refused write the keyring must again hold exactly the old pair, or nothing for a
    // first login, and no expiry is written.
    EXPECT_EQ(store.get(SpotifySaver::accessTokenKey), c.oldAccess);
    EXPECT_EQ(store.get(SpotifySaver::refreshTokenKey), c.oldRefresh);
    EXPECT_FALSE(defaults.contains(SpotifySaver::tokenExpiresKey));
  }
  // With nothing refused the same saver logs in, which shows the failures came only from the
  // refused writes.
  keychain.failWritesTo({});
  EXPECT_TRUE(QCoro::waitFor(saver.completeAuth(QStringLiteral("code"))));
  EXPECT_EQ(store.get(SpotifySaver::accessTokenKey), "new-access");
  EXPECT_EQ(store.get(SpotifySaver::refreshTokenKey), "new-refresh");
  // Disconnect removes the tokens this run wrote to the real keyring.
  saver.disconnect();
}

// A disconnect while a login or a refresh is under way is the newer word: what
// the earlier request brings back afterwards (from the token service, the
// keychain or the profile) is kept nowhere, and it answers as failed.
TEST_F(SpotifySaverTest, disconnectDuringALoginOrRefreshKeepsNothingItBringsBack) {
  enum class DisconnectDuring { tokenRequest, keychainWrite, profileFetch };
  struct Case {
    const char* label;
    bool refresh;
    DisconnectDuring during;
  };
  const Case cases[] = {
      {"login, during the token request", false, DisconnectDuring::tokenRequest},
      {"login, during the keychain write", false, DisconnectDuring::keychainWrite},
      {"login, during the profile fetch", false, DisconnectDuring::profileFetch},
      {"refresh, during the token request", true, DisconnectDuring::tokenRequest},
      {"refresh, during the keychain write", true, DisconnectDuring::keychainWrite},
  };
  const QUrl base = server.url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash);
  server.setReply("/api/token", 200, tokenReply("new-access", "new-refresh"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A keychain whose calls can be made to wait until release(); it is released at once so setup
    // writes go through.
    platform::testing::HeldKeychain keychain(5s);
    keychain.release();
    // Fresh defaults and keychain per case, so the final checks see only what this case's saver
    // left.
    platform::UserDefaults defaults{QString()};
    std::optional<bool> succeeded;
    {
      KeychainStore store(keychain, defaults);
      SpotifySaver saver({base, base, server.url(QStringLiteral("/web")), kClientId, kClientSecret}, http, store,
                         defaults, opener, [] { return kNow; });
      // Stored tokens with no expiry make validToken refresh. The name "bo" gives the disconnect
      // something to remove.
      if (c.refresh) {
        ASSERT_TRUE(store.set("old-access", SpotifySaver::accessTokenKey));
        ASSERT_TRUE(store.set("old-refresh", SpotifySaver::refreshTokenKey));
        defaults.setString(QLatin1String(SpotifySaver::usernameKey), QStringLiteral("bo"));
      }
      // The saver's moves of legacy tokens are over: the only call held below is the store.
      ASSERT_TRUE(QCoro::waitFor(store.runAsync([](KeychainStore&) { return true; })));
      // Baselines, since the server and its counts outlive each case.
      const int profilesBefore = server.requestCount("/v1/me");
      const int tokensBefore = tokenRequests();
      // From here the server holds its replies until slow replies are switched off.
      server.setSlowReplies(true);
      if (c.refresh) {
        // The result is recorded when the coroutine finishes; the test carries on without waiting
        // for it.
        QCoro::connect(saver.validToken(), QCoreApplication::instance(),
                       [&succeeded](const std::optional<QString>& token) { succeeded = token.has_value(); });
      } else {
        QCoro::connect(saver.completeAuth(QStringLiteral("code")), QCoreApplication::instance(),
                       [&succeeded](bool ok) { succeeded = ok; });
      }
      // The token request has reached the server and its reply is being held.
      ASSERT_TRUE(platform::testing::waitUntil([&] { return tokenRequests() == tokensBefore + 1; }));
      switch (c.during) {
        case DisconnectDuring::tokenRequest:
          saver.disconnect();
          server.setSlowReplies(false);
          break;
        // The keychain is held before the token reply is let go, so the saver's write after the
        // reply waits as the single held call while disconnect runs.
        case DisconnectDuring::keychainWrite:
          keychain.hold();
          server.setSlowReplies(false);
          ASSERT_TRUE(platform::testing::waitUntil([&] { return keychain.callsWaiting() == 1; }));
          saver.disconnect();
          keychain.release();
          break;
        // Switching slow replies off and on again lets the held token reply out, then holds the
        // profile request the saver sends next.
        case DisconnectDuring::profileFetch:
          // The token reply goes out now; the profile request that follows it is held.
          server.setSlowReplies(false);
          server.setSlowReplies(true);
          ASSERT_TRUE(
              platform::testing::waitUntil([&] { return server.requestCount("/v1/me") == profilesBefore + 1; }));
          saver.disconnect();
          server.setSlowReplies(false);
          break;
      }
      // The outcome must be known before the store and saver are destroyed at the end of the
      // scope.
      ASSERT_TRUE(platform::testing::waitUntil([&] { return succeeded.has_value(); }));
      // Leaving the scope waits for the keychain calls still queued.
    }
    server.setSlowReplies(false);
    // In every case the interrupted login or refresh reports failure.
    EXPECT_EQ(succeeded, false);
    // The inner keychain is empty, so neither the new tokens nor the old refresh pair survived.
    EXPECT_EQ(keychain.inner.itemCount(), 0u);
    // Includes the name "bo" set for the refresh cases, so disconnect's removal is not undone by
    // the late reply.
    for (const char* key : {SpotifySaver::tokenExpiresKey, SpotifySaver::usernameKey, SpotifySaver::userIdKey}) {
      EXPECT_FALSE(defaults.contains(QLatin1String(key))) << key;
    }
  }
}

TEST_F(SpotifySaverTest, refreshesAtTheMarginBeforeExpiryAndNotBefore) {
  struct Case {
    const char* label;
    std::optional<std::chrono::seconds> ahead;
    bool refreshes;
  };
  // The margin is 30 s: an expiry 30 s ahead already refreshes, 31 s does not, and a missing
  // expiry counts as expired.
  const Case cases[] = {
      {"31 s ahead", 31s, false},
      {"30 s ahead", 30s, true},
      {"29 s ahead", 29s, true},
      {"expired", -5s, true},
      {"no expiry stored", std::nullopt, true},
  };
  server.setReply("/api/token", 200, tokenReply("new-access", nullptr, "3600"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared before connect so the nullopt case really has no expiry left from the previous case.
    defaults.remove(SpotifySaver::tokenExpiresKey);
    connect(c.ahead);
    const int before = tokenRequests();

    const auto token = QCoro::waitFor(make()->validToken());

    EXPECT_EQ(token, c.refreshes ? "new-access" : "old-access");
    EXPECT_EQ(tokenRequests() - before, c.refreshes ? 1 : 0);
    if (c.refreshes) {
      EXPECT_EQ(server.requests().last().body, "grant_type=refresh_token&refresh_token=old-refresh");
      // The new expiry comes from the reply's 3600 s, not from the old one.
      EXPECT_EQ(storedExpiry(), 1'700'003'600.0);
    }
  }
}

TEST_F(SpotifySaverTest, refreshKeepsOrReplacesTheRefreshTokenAndAFailedOneChangesNothing) {
  // No expiry, so the first validToken refreshes with old-refresh.
  connect(std::nullopt);
  server.setReply("/api/token", 200, tokenReply("access-2"));
  EXPECT_EQ(QCoro::waitFor(make()->validToken()), "access-2");
  EXPECT_EQ(store.get(SpotifySaver::refreshTokenKey), "old-refresh") << "a reply without one keeps the old";

  // access-2 was stored with an hour left, so the expiry is removed to force the next refresh.
  defaults.remove(SpotifySaver::tokenExpiresKey);
  server.setReply("/api/token", 200, tokenReply("access-3", "refresh-3"));
  EXPECT_EQ(QCoro::waitFor(make()->validToken()), "access-3");
  EXPECT_EQ(store.get(SpotifySaver::refreshTokenKey), "refresh-3");

  // Ten seconds ahead is inside the 30 s margin, so a refresh is tried and the 400 reply is
  // answered with nullopt.
  defaults.setDouble(SpotifySaver::tokenExpiresKey, 1'700'000'010.0);
  server.setReply("/api/token", 400, R"({"error":"invalid_grant"})");
  EXPECT_EQ(QCoro::waitFor(make()->validToken()), std::nullopt);
  // After the failed refresh the tokens and expiry are exactly those of the last success.
  EXPECT_EQ(store.get(SpotifySaver::accessTokenKey), "access-3");
  EXPECT_EQ(store.get(SpotifySaver::refreshTokenKey), "refresh-3");
  EXPECT_EQ(storedExpiry(), 1'700'000'010.0);
}

TEST_F(SpotifySaverTest, saveSearchesTheEncodedQueryAndOpensTheTrackPage) {
  // An hour left, so no refresh precedes the search.
  connect(3600s);
  auto saver = make();
  // The slash in the artist and the =, &, + and non-ASCII letter in the title test how the query
  // is encoded.
  ASSERT_TRUE(QCoro::waitFor(saver->save(QStringLiteral("AC/DC"), QStringLiteral("Back = Black & Blue+ é"))));

  ASSERT_EQ(server.requests().size(), 1);
  const auto& search = server.requests()[0];
  // Spaces become %20, + becomes %2B and the é is sent as its UTF-8 bytes, while the artist's
  // slash stays literal; one result is asked for.
  EXPECT_EQ(search.target,
            "/v1/search?q=track:Back%20%3D%20Black%20%26%20Blue%2B%20%C3%A9%20artist:AC/DC&type=track&limit=1");
  EXPECT_EQ(search.header("Authorization"), "Bearer old-access");
  ASSERT_EQ(opener.opened.size(), 1);
  // The track id comes from the search fixture, and the page is built under the /web base.
  EXPECT_EQ(opener.opened[0], server.url(QStringLiteral("/web/track/57bgtoPSgt236HzfBOd8kj")));
}

TEST_F(SpotifySaverTest, saveFailsQuietlyAndOpensNothing) {
  struct Case {
    const char* label;
    const char* access;
    const char* refresh;
    QString artist;
    QString title;
    QByteArray search;
    bool searches;
  };
  const Case cases[] = {
      {"empty artist", "a", "r", "", "T", {}, false},
      {"empty title", "a", "r", "A", "", {}, false},
      {"refresh token without access token", nullptr, "r", "A", "T", {}, false},
      {"no results", "a", "r", "A", "T", R"({"tracks":{"items":[]}})", true},
      {"a track without id", "a", "r", "A", "T", R"({"tracks":{"items":[{"name":"x"}]}})", true},
      {"error reply", "a", "r", "A", "T", R"({"error":{"status":401,"message":"The access token expired"}})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // connect with a null access writes none, so the previous case's access token is removed
    // first.
    keychain.remove(KeychainStore::service, SpotifySaver::accessTokenKey);
    connect(3600s, c.access, c.refresh);
    // Even the error case replies 200; only the body says the request failed.
    server.setReply("/v1/search", 200, c.search);
    const auto before = server.requests().size();

    EXPECT_FALSE(QCoro::waitFor(make()->save(c.artist, c.title)));

    // A search is sent only when artist, title and access token are all present.
    EXPECT_EQ(server.requests().size() - before, c.searches ? 1 : 0);
    // Counted since the fixture started, so no case tried a refresh.
    EXPECT_EQ(tokenRequests(), 0) << "no refresh is tried without an access token";
  }
  EXPECT_TRUE(opener.opened.isEmpty());
  // An empty client id makes save fail.
  EXPECT_FALSE(QCoro::waitFor(make(QString(), kClientSecret)->save(QStringLiteral("A"), QStringLiteral("T"))))
      << "not configured";
}

TEST_F(SpotifySaverTest, startAuthCarriesAStateAndOnlyThatStateCompletesOnce) {
  auto saver = make();
  // The opener reported success, so there is no page to hand back.
  EXPECT_EQ(QCoro::waitFor(saver->startAuth()), std::nullopt) << "opened: nothing to open by hand";
  ASSERT_EQ(opener.opened.size(), 1);
  const QUrl page = opener.opened[0];
  EXPECT_EQ(page.path(), "/authorize");
  // The query is checked as exact text, parameter order included, up to the state value.
  const QString prefix =
      "client_id=" + kClientId + "&response_type=code&redirect_uri=driftdial://spotify&scope=user-read-private&state=";
  const QString query = page.query(QUrl::FullyEncoded);
  ASSERT_TRUE(query.startsWith(prefix)) << query.toStdString();
  const QString state = query.mid(prefix.size());
  // At six bits per character, 128 bits need at least 22 characters.
  EXPECT_GE(state.size(), 22) << "128 random bits";

  // Only the exact state is accepted, and only once; nullopt, the empty string and an altered
  // state are rejected.
  EXPECT_FALSE(saver->takePendingLogin(std::nullopt));
  EXPECT_FALSE(saver->takePendingLogin(state + "x"));
  EXPECT_FALSE(saver->takePendingLogin(QString()));
  EXPECT_TRUE(saver->takePendingLogin(state));
  EXPECT_FALSE(saver->takePendingLogin(state)) << "single use";

  // No browser: the page comes back to be opened by hand, its state still awaited.
  opener.opens = false;
  EXPECT_EQ(QCoro::waitFor(saver->startAuth()), opener.opened[1]);
  const QString second = opener.opened[1].query(QUrl::FullyEncoded).mid(prefix.size());
  // Each start draws a new state.
  EXPECT_NE(second, state);
  EXPECT_TRUE(saver->takePendingLogin(second));

  saver->startAuth();
  const QString third = opener.opened[2].query(QUrl::FullyEncoded).mid(prefix.size());
  // Moving the steady clock by exactly the lifetime is enough to expire the third state.
  loginNow += driftdial::PendingLogin::lifetime;
  EXPECT_FALSE(saver->takePendingLogin(third)) << "expired";

  // Without a client secret nothing is opened, so the opener's count stays at 3.
  EXPECT_EQ(QCoro::waitFor(make(kClientId, QString())->startAuth()), std::nullopt);
  EXPECT_EQ(opener.opened.size(), 3) << "nothing opens without a client secret";
}

TEST(SpotifySaverSettingsTest, theRepositoryShipsNoClientSecret) {
  // Cleared so the settings are loaded without the override variable.
  qunsetenv(driftdial::EndpointSettings::kOverrideVariable);
  const auto config = SpotifySaver::configuration(driftdial::EndpointSettings::load());
  EXPECT_TRUE(config.clientId.isEmpty());
  EXPECT_TRUE(config.clientSecret.isEmpty());
  EXPECT_TRUE(config.accountsBase.isValid() && config.apiBase.isValid() && config.webBase.isValid());
}

TEST_F(SpotifySaverTest, disconnectForgetsEverything) {
  connect(3600s);
  defaults.setString(SpotifySaver::usernameKey, QStringLiteral("Ada"));
  defaults.setString(SpotifySaver::userIdKey, QStringLiteral("user-42"));
  make()->disconnect();
  // The keychain removal is waited for; the defaults are checked once it is done.
  EXPECT_TRUE(platform::testing::waitUntil([&] { return keychain.itemCount() == 0; }));
  for (const char* key : {SpotifySaver::tokenExpiresKey, SpotifySaver::usernameKey, SpotifySaver::userIdKey}) {
    EXPECT_FALSE(defaults.contains(QLatin1String(key))) << key;
  }
}

}  // namespace spotify_saver_tests
}  // namespace
