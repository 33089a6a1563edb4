#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>

#include "Driftdial/App/LoginAlertPresenter.hpp"
#include "Driftdial/App/UrlCallbackRouter.hpp"
#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Services/LastFMScrobbler.hpp"
#include "Driftdial/Services/SpotifySaver.hpp"
#include "Platform/Desktop/Testing/RecordingUrlOpener.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Keychain/Testing/InMemoryKeychain.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Services/AccountServiceParts.hpp"

namespace {

using driftdial::LastFMScrobbler;
using driftdial::LoginAlert;
using driftdial::SpotifySaver;
using driftdial::UrlCallbackRouter;
using platform::testing::FakeHttpServer;
using platform::testing::waitUntil;

class RecordingAlerts final : public driftdial::LoginAlertPresenter {
 public:
  QList<LoginAlert> alerts;
  void present(const LoginAlert& alert) override { alerts.append(alert); }
};

const LoginAlert kLastFMConnected{"lastfm_connected_title", "lastfm_connected_body", QStringLiteral("listener")};
const LoginAlert kLastFMFailed{"lastfm_failed_title", "lastfm_failed_body", std::nullopt};
const LoginAlert kSpotifyConnected{"spotify_connected_title", "spotify_connected_body", QStringLiteral("Ada")};

class UrlCallbackRouterTest : public ::testing::Test, protected driftdial::testing::AccountServiceParts {
 protected:
  void SetUp() override {
    server.setReply("/2.0/", 200, R"({"session":{"name":"listener","key":"sk-1"}})");
    server.setReply("/api/token", 200, R"({"access_token":"at","refresh_token":"rt","expires_in":3600})");
    server.setReply("/v1/me", 200, R"({"id":"u1","display_name":"Ada"})");
  }
  QUrl base() const { return server.url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash); }
  // The state value of the last authorization page opened.
  std::optional<QString> lastState() const {
    return opener.opened.isEmpty() ? std::nullopt : UrlCallbackRouter::firstQueryValue(opener.opened.last(), u"state");
  }
  int lastfmLogins() const { return server.requestCount("/2.0/"); }
  int spotifyLogins() const { return server.requestCount("/api/token"); }
  static QString url(const char* text) { return QString::fromUtf8(text); }

  RecordingAlerts alerts;
  LastFMScrobbler lastfm{{server.url(QStringLiteral("/2.0/")), server.url(QStringLiteral("/api/auth/")),
                          QStringLiteral("key"), QStringLiteral("secret")},
                         http,
                         store,
                         defaults,
                         opener};
  SpotifySaver spotify{
      {base(), base(), base(), QStringLiteral("id"), QStringLiteral("secret")}, http, store, defaults, opener};
  UrlCallbackRouter router{lastfm, spotify, defaults, alerts};
};

TEST_F(UrlCallbackRouterTest, callbackWithoutAPendingLoginIsIgnored) {
  router.open({url("driftdial://lastfm?token=planted"), url("driftdial://spotify?code=planted&state=x")});
  lastfm.startAuth();
  spotify.startAuth();
  // Junk while both logins are pending changes nothing either, and the logins stay pending.
  router.open({url("driftdial://lastfm?code=abc"), url("driftdial://lastfm?token"), url("driftdial://other?token=a"),
               url("https://lastfm?token=a"), url("driftdial:lastfm?token=a"), QString(),
               url("driftdial://spotify?code=abc"), url("driftdial://spotify?code=abc&state=wrong"),
               url("driftdial://spotify?state=right-but-no-code")});
  EXPECT_EQ(lastfmLogins(), 0);
  EXPECT_EQ(spotifyLogins(), 0);
  EXPECT_TRUE(alerts.alerts.isEmpty());

  router.open(url("driftdial://lastfm?token=real"));
  ASSERT_TRUE(waitUntil([&] { return alerts.alerts.size() == 1; }));
  EXPECT_EQ(alerts.alerts[0], kLastFMConnected);
}

TEST_F(UrlCallbackRouterTest, lastFMCallbackCompletesThePendingLoginOnce) {
  lastfm.startAuth();
  router.open(url("driftdial://lastfm?token=t%26ok&token=second"));
  router.open(url("driftdial://lastfm?token=again"));
  ASSERT_TRUE(waitUntil([&] { return alerts.alerts.size() == 1; }));
  EXPECT_EQ(alerts.alerts[0], kLastFMConnected);
  ASSERT_EQ(lastfmLogins(), 1) << "the second callback found no pending login";
  EXPECT_TRUE(server.requests()[0].target.endsWith("&token=t%26ok")) << server.requests()[0].target.toStdString();
  EXPECT_EQ(store.get(LastFMScrobbler::sessionKeyKeychain), "sk-1");
}

TEST_F(UrlCallbackRouterTest, emptyTokenIsPassedOnAndAFailedExchangeShowsTheFailureAlert) {
  server.setReply("/2.0/", 200, R"({"error":4})");
  lastfm.startAuth();
  router.open(url("driftdial://lastfm?token="));
  ASSERT_TRUE(waitUntil([&] { return alerts.alerts.size() == 1; }));
  EXPECT_EQ(alerts.alerts[0], kLastFMFailed);
  EXPECT_TRUE(server.requests()[0].target.endsWith("&token=")) << server.requests()[0].target.toStdString();
}

TEST_F(UrlCallbackRouterTest, spotifyCallbackNeedsTheStateOfThePendingLogin) {
  spotify.startAuth();
  const auto state = lastState();
  ASSERT_TRUE(state);
  router.open(url("driftdial://spotify?code=c1&state=guess"));
  EXPECT_EQ(spotifyLogins(), 0);

  router.open(QStringLiteral("driftdial://spotify?code=c1&state=") + *state);
  ASSERT_TRUE(waitUntil([&] { return alerts.alerts.size() == 1; }));
  EXPECT_EQ(alerts.alerts[0], kSpotifyConnected);
  EXPECT_EQ(server.requests()[0].body, "grant_type=authorization_code&code=c1&redirect_uri=driftdial://spotify");

  router.open(QStringLiteral("driftdial://spotify?code=c2&state=") + *state);
  EXPECT_EQ(spotifyLogins(), 1) << "the state is single-use";
}

TEST_F(UrlCallbackRouterTest, aListWithBothCallbacksHandlesBoth) {
  lastfm.startAuth();
  spotify.startAuth();
  router.open({url("driftdial://lastfm?token=t"), QStringLiteral("driftdial://spotify?code=c&state=") + *lastState()});
  ASSERT_TRUE(waitUntil([&] { return alerts.alerts.size() == 2; }));
  EXPECT_THAT(alerts.alerts, ::testing::UnorderedElementsAre(kLastFMConnected, kSpotifyConnected));
  EXPECT_EQ(server.requests()[0].path(), "/2.0/") << "handled in list order";
}

TEST_F(UrlCallbackRouterTest, schemeAndHostMustBeWrittenExactly) {
  lastfm.startAuth();
  spotify.startAuth();
  const QString state = *lastState();
  router.open({url("DRIFTDIAL://lastfm?token=wrong"), url("driftdial://LastFM?token=wrong"),
               url("Driftdial://lastfm?token=wrong"), "driftdial://Spotify?code=wrong&state=" + state,
               "driftdial://SPOTIFY?code=wrong&state=" + state});
  // Both logins are still pending: the exact forms complete them.
  router.open({url("driftdial://user@lastfm:99/path?token=right"), "driftdial://spotify?code=right&state=" + state});
  ASSERT_TRUE(waitUntil([&] { return alerts.alerts.size() == 2; }));
  ASSERT_EQ(server.requests().size(), 3);  // the Last.fm session, the Spotify token and profile
  for (const auto& request : server.requests()) {
    EXPECT_FALSE(request.target.contains("wrong") || request.body.contains("wrong")) << request.target.toStdString();
  }
  EXPECT_EQ(lastfmLogins(), 1);
  EXPECT_EQ(spotifyLogins(), 1);
}

TEST(UrlCallbackQueryTest, theHostIsReadAsWritten) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"driftdial://LastFM?token=a", "LastFM"},
      {"driftdial://user:pw@spotify:8/x#f", "spotify"},
      {"driftdial://[::1]:9/", "[::1]"},
      {"driftdial:lastfm?token=a", ""},
      {"driftdial://", ""},
      {"driftdial://lastfm#x", "lastfm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlCallbackRouter::writtenHost(QString::fromUtf8(c.url)).toString(), QString::fromUtf8(c.host));
  }
}

TEST(UrlCallbackQueryTest, firstItemOfTheNameDecides) {
  struct Case {
    const char* url;
    std::optional<QString> token;
  };
  const Case cases[] = {
      {"driftdial://lastfm?token=a&token=b", QStringLiteral("a")},
      {"driftdial://lastfm?token&token=b", std::nullopt},
      {"driftdial://lastfm?token=", QString()},
      {"driftdial://lastfm?Token=a", std::nullopt},
      {"driftdial://lastfm?tokens=a&x=1", std::nullopt},
      {"driftdial://lastfm?token=a%26b%3Dc+d", QStringLiteral("a&b=c+d")},
      {"driftdial://lastfm?t%6Fken=a", QStringLiteral("a")},
      {"driftdial://lastfm", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlCallbackRouter::firstQueryValue(QUrl(QString::fromUtf8(c.url), QUrl::StrictMode), u"token"), c.token);
  }
}

TEST(LoginAlertTextTest, fillsTheAccountNameInAsPlainText) {
  const auto localize = [](const QString& key) {
    if (key == u"at") return QStringLiteral("Connected as %@.");
    if (key == u"qt") return QStringLiteral("Connected as %1.");
    return key;
  };
  using Presenter = driftdial::MessageBoxLoginAlertPresenter;
  EXPECT_EQ(Presenter::informativeText({"t", "at", QStringLiteral("Ada")}, localize), "Connected as Ada.");
  EXPECT_EQ(Presenter::informativeText({"t", "qt", QStringLiteral("%1 %@")}, localize), "Connected as %1 %@.");
  EXPECT_EQ(Presenter::informativeText({"t", "at", QString()}, localize), "Connected as .");
  EXPECT_EQ(Presenter::informativeText({"t", "lastfm_failed_body", std::nullopt}, {}), "lastfm_failed_body")
      << "a missing text shows its key";
}

// The account name is the service's text: markup in it shows as written, and no link opens.
TEST(LoginAlertTextTest, theAlertShowsTheAccountNameAsPlainText) {
  platform::testing::WidgetApplicationGuard app;
  const auto localize = [](const QString& key) {
    return key == u"body" ? QStringLiteral("Connected as %1.") : QStringLiteral("Connected");
  };
  for (const QString& name : {QStringLiteral(R"(<a href="file:///etc/passwd">Ada</a>)"), QStringLiteral("Bo <Co>")}) {
    SCOPED_TRACE(name.toStdString());
    const auto box = driftdial::MessageBoxLoginAlertPresenter::makeAlert({"title", "body", name}, localize);
    EXPECT_EQ(box->informativeText(), "Connected as " + name + ".");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->buttons().size(), 1);
    for (const char* labelName : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
      SCOPED_TRACE(labelName);
      const auto* label = box->findChild<QLabel*>(QString::fromLatin1(labelName));
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      EXPECT_FALSE(label->openExternalLinks());
    }
  }
}

// A login that worked is good news: only a failure carries the warning sign.
TEST(LoginAlertTextTest, onlyAFailureCarriesTheWarningSign) {
  platform::testing::WidgetApplicationGuard app;
  const LoginAlert spotifyFailed{"spotify_failed_title", "spotify_failed_body", std::nullopt};
  const std::pair<LoginAlert, QMessageBox::Icon> cases[] = {
      {kLastFMConnected, QMessageBox::Information},
      {kSpotifyConnected, QMessageBox::Information},
      {kLastFMFailed, QMessageBox::Warning},
      {spotifyFailed, QMessageBox::Warning},
  };
  for (const auto& [alert, icon] : cases) {
    SCOPED_TRACE(alert.messageKey.toStdString());
    EXPECT_EQ(driftdial::MessageBoxLoginAlertPresenter::makeAlert(alert, {})->icon(), icon);
  }
}

}  // namespace
