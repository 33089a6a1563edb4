/*
 * Tests for LastFMScrobbler: its request signature, checked against an independent MD5; the exact
 * form fields of now-playing and scrobble posts; the cases where nothing is sent; how the login
 * handles session replies and keychain failures; the auth page and the pending-login window;
 * endpoint configuration from settings; and the real keyring. The fixture inherits
 * AccountServiceParts, so each test gets a loopback server, HTTP, an in-memory keychain store and
 * a recording opener. Scrobblers read time from the fixture's now, so tests can move the clock.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <cstdlib>

#include "Driftdial/Support/EndpointSettings.hpp"
#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Services/LastFMScrobbler.hpp"
#include "Services/CapturedOutput.hpp"
#include "DriftdialTestPaths.hpp"
#include "Platform/Desktop/Testing/RecordingUrlOpener.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Keychain/SecretServiceKeychain.hpp"
#include "Platform/Keychain/Testing/InMemoryKeychain.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/FileSearch.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Services/AccountServiceParts.hpp"

namespace {

using driftdial::KeychainStore;
using driftdial::LastFMScrobbler;
using platform::testing::FakeHttpServer;
using platform::testing::waitUntil;

// These are fixed test credentials. Request bodies are later checked to make sure the secret never
// appears in them.
const QString kApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kSecret = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kFixtures =
    QString::fromUtf8(testpaths::kTestDataDir) + QStringLiteral("/Tests/DriftdialAppTests/Fixtures/Services/");

// An independent MD5 (Qt's, not the OpenSSL one under test).
QString referenceMd5(const QString& text) {
  // Hashes the UTF-8 bytes and returns lower-case hex, the form the signature is compared in.
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// name → decoded value of a form body or query; fails the test on a repeated name.
std::map<QString, QString> formFields(const QByteArray& encoded) {
  // Splits on '&', then on the first '=' of each pair, and percent-decodes both sides. A pair
  // without '=' fails an expectation.
  std::map<QString, QString> fields;
  for (const QByteArray& pair : encoded.split('&')) {
    const qsizetype equals = pair.indexOf('=');
    EXPECT_GE(equals, 0) << pair.toStdString();
    const auto [it, inserted] =
        fields.emplace(QUrl::fromPercentEncoding(pair.left(equals)), QUrl::fromPercentEncoding(pair.mid(equals + 1)));
    // emplace keeps the first value for a name, so inserted being false means the name was
    // repeated.
    EXPECT_TRUE(inserted) << "repeated field " << it->first.toStdString();
  }
  return fields;
}

class LastFMScrobblerTest : public ::testing::Test, protected driftdial::testing::AccountServiceParts {
 protected:
  // The defaults use the fixed key and secret. Tests pass empty strings to model a scrobbler with
  // no configuration.
  LastFMScrobbler::Configuration configuration(QString key = kApiKey, QString secret = kSecret) const {
    return {server.url(QStringLiteral("/2.0/")), server.url(QStringLiteral("/api/auth/")), std::move(key),
            std::move(secret)};
  }
  std::unique_ptr<LastFMScrobbler> make(LastFMScrobbler::Configuration config) {
    // The clock lambda captures this, so a change to now after construction is seen by the
    // scrobbler.
    return std::make_unique<LastFMScrobbler>(std::move(config), http, store, defaults, opener, [this] { return now; });
  }
  std::unique_ptr<LastFMScrobbler> make() { return make(configuration()); }
  // ASSERT inside a helper only returns from the helper, so a failed set does not stop the calling
  // test.
  void connectAccount() { ASSERT_TRUE(store.set("session-key-1", LastFMScrobbler::sessionKeyKeychain)); }

  // The clock starts one hour past the steady clock's epoch, and tests advance it by hand.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

// The signature sorts the parameters by name in byte order and joins each name with its value. It
// then appends the secret and takes the MD5 as 32 lower-case hex digits, leaving format and
// api_sig out. Example: b=2, B=1, a=3 sign "B1a3b2" plus the secret, because 'B' sorts before 'a'.
TEST(LastFMSignatureTest, signsTheSortedPairsWithTheSecretAndLeavesFormatAndSignatureOut) {
  using P = LastFMScrobbler::Parameters;
  struct Case {
    const char* label;
    P parameters;
    QString signedText;  // what must be hashed, written out by hand
  };
  const Case cases[] = {
      {"auth.getSession",
       {{"token", "tok"}, {"method", "auth.getSession"}, {"api_key", kApiKey}},
       "api_key" + kApiKey + "methodauth.getSessiontokentok" + kSecret},
      {"track.updateNowPlaying",
       {{"track", "A=B+C"},
        {"sk", "s1"},
        {"method", "track.updateNowPlaying"},
        {"artist", "AC/DC & Sigur Rós"},
        {"api_key", kApiKey}},
       "api_key" + kApiKey + "artistAC/DC & Sigur Rósmethodtrack.updateNowPlayingsks1trackA=B+C" + kSecret},
      {"track.scrobble",
       {{"track", "T"},
        {"timestamp", "1700000000"},
        {"sk", "s1"},
        {"method", "track.scrobble"},
        {"chosenByUser", "0"},
        {"artist", "A"},
        {"api_key", kApiKey}},
       "api_key" + kApiKey + "artistAchosenByUser0methodtrack.scrobblesks1timestamp1700000000trackT" + kSecret},
      {"format and api_sig excluded", {{"method", "m"}, {"format", "json"}, {"api_sig", "0000"}}, "methodm" + kSecret},
      {"upper case sorts before lower case (byte order)", {{"b", "2"}, {"B", "1"}, {"a", "3"}}, "B1a3b2" + kSecret},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString signature = LastFMScrobbler::apiSignature(c.parameters, kSecret);
    EXPECT_EQ(signature, referenceMd5(c.signedText));
    EXPECT_EQ(signature.size(), 32);
    EXPECT_EQ(signature, signature.toLower());
  }
  // Checks the md5 helper itself against two fixed digests.
  EXPECT_EQ(LastFMScrobbler::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(LastFMScrobbler::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(LastFMScrobblerTest, nowPlayingAndScrobblePostExactlyTheSignedFormFields) {
  server.setReply("/2.0/", 200, R"({"nowplaying":{}})");
  connectAccount();
  auto scrobbler = make();
  const QString artist = QStringLiteral("AC/DC & Sigur Rós");
  const QString title = QStringLiteral("A=B+C 100%");

  scrobbler->updateNowPlaying(artist, title);
  // The test waits for the first request before sending the second, so the order on the server is
  // fixed.
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
  // 1700000000.9 s: the fraction is cut off, not rounded.
  scrobbler->scrobble(artist, title,
                      std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'900)));
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));

  const auto& nowPlaying = server.requests()[0];
  EXPECT_EQ(nowPlaying.method, "POST");
  EXPECT_EQ(nowPlaying.target, "/2.0/");
  EXPECT_EQ(nowPlaying.header("Content-Type"), "application/x-www-form-urlencoded");
  // Reserved characters travel escaped, so each value arrives as one field.
  EXPECT_THAT(nowPlaying.body.toStdString(), ::testing::HasSubstr("artist=AC/DC%20%26%20Sigur%20R%C3%B3s"));
  EXPECT_THAT(nowPlaying.body.toStdString(), ::testing::HasSubstr("track=A%3DB%2BC%20100%25"));
  // The whole decoded body is compared to this map, so any extra or missing field fails the test.
  // The signature covers every field except api_sig and format.
  const std::map<QString, QString> expectedNowPlaying = {
      {"method", "track.updateNowPlaying"},
      {"api_key", kApiKey},
      {"sk", "session-key-1"},
      {"artist", artist},
      {"track", title},
      {"api_sig", referenceMd5("api_key" + kApiKey + "artist" + artist +
                               "methodtrack.updateNowPlayingsksession-key-1track" + title + kSecret)},
      {"format", "json"},
  };
  EXPECT_EQ(formFields(nowPlaying.body), expectedNowPlaying);

  const auto& scrobble = server.requests()[1];
  const std::map<QString, QString> expectedScrobble = {
      {"method", "track.scrobble"},
      {"api_key", kApiKey},
      {"sk", "session-key-1"},
      {"artist", artist},
      {"track", title},
      {"timestamp", "1700000000"},
      {"chosenByUser", "0"},
      {"api_sig",
       referenceMd5("api_key" + kApiKey + "artist" + artist +
                    "chosenByUser0methodtrack.scrobblesksession-key-1timestamp1700000000track" + title + kSecret)},
      {"format", "json"},
  };
  EXPECT_EQ(formFields(scrobble.body), expectedScrobble);
  // Scans every recorded body for the raw secret.
  for (const auto& request : server.requests()) {
    EXPECT_FALSE(request.body.contains(kSecret.toLatin1())) << "the shared secret is never sent";
  }
}

// Every case builds a scrobbler and sends both reports, and none of them may reach the server. A
// sentinel report sent afterwards bounds the wait.
TEST_F(LastFMScrobblerTest, sendsNothingWithoutSessionKeyTextOrConfiguration) {
  server.setReply("/2.0/", 200, "{}");
  struct Case {
    const char* label;
    bool connected;
    QString key;
    QString secret;
    QString artist;
    QString title;
  };
  const Case cases[] = {
      {"no session key", false, kApiKey, kSecret, "A", "T"}, {"empty artist", true, kApiKey, kSecret, "", "T"},
      {"empty title", true, kApiKey, kSecret, "A", ""},      {"no API key configured", true, "", kSecret, "A", "T"},
      {"no secret configured", true, kApiKey, "", "A", "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.connected) {
      connectAccount();
    } else {
      // The fixture's store is shared by all cases, so a key left by an earlier connected case
      // must be removed here.
      store.remove(LastFMScrobbler::sessionKeyKeychain);
    }
    auto scrobbler = make(configuration(c.key, c.secret));
    scrobbler->updateNowPlaying(c.artist, c.title);
    scrobbler->scrobble(c.artist, c.title, std::chrono::system_clock::now());
  }
  // A report sent after all of them: by the time it arrives, any earlier one would have too.
  connectAccount();
  auto sentinel = make();
  sentinel->updateNowPlaying(QStringLiteral("sentinel"), QStringLiteral("T"));
  ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
  // Exactly one request arrived, and it is the sentinel's, so no case sent anything.
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(formFields(server.requests()[0].body)["artist"], "sentinel");
}

TEST_F(LastFMScrobblerTest, loginStoresKeyAndNameOnlyFromACompleteReplyTheKeychainTook) {
  struct Case {
    const char* label;
    QByteArray reply;
    bool keychainFails;
    bool connected;
  };
  // The good reply is a recorded fixture, so its key and name are the values checked below.
  QFile recorded(kFixtures + QStringLiteral("lastfm_session.json"));
  ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
  const QByteArray good = recorded.readAll();
  const Case cases[] = {
      {"recorded session reply", good, false, true},
      {"keychain refuses the key", good, true, false},
      {"error reply", R"({"error":4,"message":"Invalid authentication token supplied"})", false, false},
      {"session not an object", R"({"session":"x"})", false, false},
      {"key not a string", R"({"session":{"name":"n","key":42}})", false, false},
      {"name missing", R"({"session":{"key":"k"}})", false, false},
      {"not JSON", "<html>", false, false},
      {"JSON array", "[]", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The fixture is shared, so each case clears the key and the username left by the case before
    // it.
    store.remove(LastFMScrobbler::sessionKeyKeychain);
    defaults.remove(QLatin1String(LastFMScrobbler::usernameDefault));
    server.setReply("/2.0/", 200, c.reply);
    keychain.failWrites = c.keychainFails;
    auto scrobbler = make();

    // The token contains '&', so the query check below shows that it travels escaped.
    EXPECT_EQ(QCoro::waitFor(scrobbler->completeAuth(QStringLiteral("tok&en"))), c.connected);
    // Writes are turned back on before the reads, so that the checks look at the real state.
    keychain.failWrites = false;

    if (c.connected) {
      EXPECT_EQ(store.get(LastFMScrobbler::sessionKeyKeychain), "d580d57f32848f5dcf574d1ce18d78b2");
      EXPECT_EQ(defaults.string(QLatin1String(LastFMScrobbler::usernameDefault)), "driftdial-listener");
    } else {
      EXPECT_EQ(store.get(LastFMScrobbler::sessionKeyKeychain), std::nullopt);
      EXPECT_FALSE(defaults.contains(QLatin1String(LastFMScrobbler::usernameDefault)));
    }
  }
  // Every case sends the same session request, so the last one stands for all of them.
  const auto& request = server.requests().last();
  EXPECT_EQ(request.method, "GET");
  const QByteArray query = request.target.mid(request.target.indexOf('?') + 1);
  const std::map<QString, QString> expected = {
      {"method", "auth.getSession"},
      {"api_key", kApiKey},
      {"token", "tok&en"},
      {"api_sig", referenceMd5("api_key" + kApiKey + "methodauth.getSessiontokentok&en" + kSecret)},
      {"format", "json"},
  };
  EXPECT_EQ(formFields(query), expected);
}

// The API points at loopback port 1, where no server is expected. The login must fail, and the
// keychain and defaults must stay empty.
TEST_F(LastFMScrobblerTest, unreachableServiceFailsTheLoginAndStoresNothing) {
  auto config = configuration();
  config.apiBase = QUrl(QStringLiteral("http://127.0.0.1:1/2.0/"));
  auto scrobbler = make(config);
  EXPECT_FALSE(QCoro::waitFor(scrobbler->completeAuth(QStringLiteral("t"))));
  EXPECT_EQ(keychain.itemCount(), 0u);
  EXPECT_FALSE(defaults.contains(QLatin1String(LastFMScrobbler::usernameDefault)));
}

TEST_F(LastFMScrobblerTest, startAuthOpensTheAuthPageAndArmsOneCallbackForALimitedTime) {
  auto scrobbler = make();
  EXPECT_FALSE(scrobbler->takePendingLogin()) << "no login was started";

  // startAuth yields nullopt when the opener opened the page, and the page's URL when it could
  // not.
  EXPECT_EQ(QCoro::waitFor(scrobbler->startAuth()), std::nullopt) << "opened: nothing to open by hand";
  ASSERT_EQ(opener.opened.size(), 1);
  EXPECT_EQ(opener.opened[0].toString(QUrl::FullyEncoded),
            server.url(QStringLiteral("/api/auth/")).toString() + "?api_key=" + kApiKey + "&cb=driftdial://lastfm");
  EXPECT_TRUE(scrobbler->takePendingLogin());
  EXPECT_FALSE(scrobbler->takePendingLogin()) << "single use";

  // No browser: the page comes back to be opened by hand, and its callback is still awaited.
  opener.opens = false;
  EXPECT_EQ(QCoro::waitFor(scrobbler->startAuth()), opener.opened[0]);
  EXPECT_TRUE(scrobbler->takePendingLogin());

  scrobbler->startAuth();
  // now moves forward by exactly PendingLogin::lifetime, and at that instant no pending login may
  // remain.
  now += driftdial::PendingLogin::lifetime;
  EXPECT_FALSE(scrobbler->takePendingLogin()) << "expired";

  auto unconfigured = make(configuration(QString(), kSecret));
  EXPECT_EQ(QCoro::waitFor(unconfigured->startAuth()), std::nullopt);
  EXPECT_EQ(opener.opened.size(), 3) << "nothing opens without an API key";
  EXPECT_FALSE(unconfigured->takePendingLogin());
}

TEST(LastFMScrobblerSettingsTest, theRepositoryShipsNoKeyAndTheSettingsNameTheEndpoints) {
  // The override variable is unset, so load reads the shipped settings.
  qunsetenv(driftdial::EndpointSettings::kOverrideVariable);
  const auto shipped = LastFMScrobbler::configuration(driftdial::EndpointSettings::load());
  EXPECT_TRUE(shipped.apiKey.isEmpty());
  EXPECT_TRUE(shipped.apiSecret.isEmpty());
  EXPECT_TRUE(shipped.apiBase.isValid() && shipped.authPage.isValid());

  const auto settings = driftdial::EndpointSettings::fromJson(
      R"({"lastfmApiBaseURL":"https://ws.example/","lastfmAuthBaseURL":"https://www.example",)"
      R"("lastfmApiKey":"k","lastfmApiSecret":"s"})");
  ASSERT_TRUE(settings);
  const auto config = LastFMScrobbler::configuration(*settings);
  EXPECT_EQ(config.apiBase, QUrl(QStringLiteral("https://ws.example/2.0/")));
  EXPECT_EQ(config.authPage, QUrl(QStringLiteral("https://www.example/api/auth/")));
  EXPECT_EQ(config.apiKey, "k");
  EXPECT_EQ(config.apiSecret, "s");
}

// The real keyring of the sandbox and real files: the session key is in the
// keyring, readable by the desktop's own tool, and in no file and no output.
TEST(LastFMScrobblerKeyringTest, sessionKeyLandsInTheKeyringAndNowhereOnDisk) {
  const char* work = std::getenv("DRIFTDIAL_TEST_WORK");
  if (!work || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the test sandbox";
  platform::testing::ensureApplication();
  driftdial::testing::CapturedOutput captured;

  // The process id makes the key unique to this run for the keyring, file and output searches.
  const std::string sessionKey = "lastfm-session-probe-" + std::to_string(::getpid()) + "-c0ffee";
  FakeHttpServer server;
  server.setReply("/2.0/", 200,
                  QByteArray(R"({"session":{"name":"probe-user","key":")") + sessionKey.c_str() + R"("}})");
  QTemporaryDir dir(QString::fromUtf8(work) + QStringLiteral("/lastfm-XXXXXX"));
  platform::SecretServiceKeychain keychain;
  platform::UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
  KeychainStore store(keychain, defaults);
  platform::HttpClient http;
  platform::testing::RecordingUrlOpener opener;
  LastFMScrobbler scrobbler(
      {server.url(QStringLiteral("/2.0/")), server.url(QStringLiteral("/api/auth/")), kApiKey, kSecret}, http, store,
      defaults, opener);

  const bool connected = QCoro::waitFor(scrobbler.completeAuth(QStringLiteral("probe-token")));
  scrobbler.updateNowPlaying(QStringLiteral("A"), QStringLiteral("T"));
  // Two requests are expected: the session GET from the login and the now-playing post.
  const bool reported = waitUntil([&] { return server.requests().size() == 2; });
  // Capture ends before the assertions, so their messages are not captured.
  const std::string output = captured.finish();

  ASSERT_TRUE(connected);
  ASSERT_TRUE(reported);
  // The now-playing post carries the session key that the login stored in the keyring.
  EXPECT_EQ(formFields(server.requests()[1].body)["sk"].toStdString(), sessionKey);
  QProcess lookup;
  // secret-tool reads the keyring by its service and account attributes, without going through the
  // app's code.
  lookup.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("se.vyk.Driftdial"),
                QStringLiteral("account"), QStringLiteral("lastfm_session_key")});
  // The lookup may take up to 10 s before the test fails.
  ASSERT_TRUE(lookup.waitForFinished(10'000));
  EXPECT_EQ(lookup.readAllStandardOutput().toStdString(), sessionKey);
  EXPECT_EQ(defaults.string(QLatin1String(LastFMScrobbler::usernameDefault)), "probe-user");
  EXPECT_THAT(platform::testing::filesContaining(work, sessionKey), ::testing::IsEmpty());
  EXPECT_EQ(output.find(sessionKey), std::string::npos) << output;
  // Removes the probe item from the real keyring.
  store.remove(LastFMScrobbler::sessionKeyKeychain);
}

}  // namespace
