/*
 * Tests ConnectionsSettingsView, the pane with Last.fm, Spotify and Apple Music rows. The rows
 * read connection state from the stored user names in UserDefaults and act through the Services
 * callbacks. The fixture fills those callbacks with fakes that count logins and change the
 * fixture's flags, so tests can set state before building the pane or while it is shown. The last
 * test wires in the real Last.fm and Spotify services over an opener that fails, to check the
 * login page shown for opening by hand.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>

#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Services/LastFMScrobbler.hpp"
#include "Driftdial/Services/SpotifySaver.hpp"
#include "Driftdial/Settings/ConnectionsSettingsView.hpp"
#include "Driftdial/Settings/SettingsKeys.hpp"
#include "Platform/Concurrency/CancellableSleep.hpp"
#include "Platform/Desktop/CommandUrlOpener.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Keychain/Testing/InMemoryKeychain.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace {

namespace connections_settings_view_tests {

using namespace std::chrono_literals;
using driftdial::ConnectionsSettingsView;
namespace Keys = driftdial::SettingsKeys;

class ConnectionsSettingsViewTest : public ::testing::Test {
 protected:
  ConnectionsSettingsViewTest() {
    // Fake logins only count calls and return nullopt, as an opener that succeeded would.
    services.lastfmStartAuth = [this]() -> QCoro::Task<std::optional<QUrl>> {
      ++lastfmLogins;
      co_return std::nullopt;
    };
    services.spotifyStartAuth = [this]() -> QCoro::Task<std::optional<QUrl>> {
      ++spotifyLogins;
      co_return std::nullopt;
    };
    // As the saver does it: tokens out of the keychain, then the names out of the defaults.
    services.spotifyDisconnect = [this] {
      keychain.remove("spotify_access_token");
      keychain.remove("spotify_refresh_token");
      defaults.remove(Keys::spotifyUsername);
    };
    // Read on every call, so tests change these flags and the pane picks them up when it next
    // asks.
    services.spotifyIsConfigured = [this] { return spotifyConfigured; };
    services.appleMusicIsConfigured = [this] { return appleMusicConfigured; };
    services.appleMusicIsAuthorized = [this] { return appleMusicAuthorized; };
    // The answer arrives after a 10 ms sleep, so tests must wait for it. appleMusicAnswers counts
    // the requests that have been answered.
    services.appleMusicRequestAuthorization = [this]() -> QCoro::Task<void> {
      ++appleMusicRequests;
      auto answering = platform::sleepFor(10ms);
      co_await answering;
      appleMusicAuthorized = userAllows;
      ++appleMusicAnswers;
    };
  }

  std::unique_ptr<ConnectionsSettingsView> makePane() {
    return std::make_unique<ConnectionsSettingsView>(defaults, keychain, services);
  }

  // Declared before the other members, so the application exists before the defaults, keychain and
  // any pane are built.
  platform::testing::WidgetApplicationGuard app;
  platform::UserDefaults defaults{QString()};
  platform::testing::InMemoryKeychain secrets;
  // Tests write through the store but count removals on secrets, the raw in-memory keychain
  // beneath it.
  driftdial::KeychainStore keychain{secrets, defaults};
  ConnectionsSettingsView::Services services;
  int lastfmLogins = 0;
  int spotifyLogins = 0;
  int appleMusicRequests = 0;
  int appleMusicAnswers = 0;
  bool appleMusicConfigured = true;
  bool appleMusicAuthorized = false;
  bool spotifyConfigured = true;
  bool userAllows = true;
};

TEST_F(ConnectionsSettingsViewTest, disconnectingLastfmRemovesTheSessionAndTheNameAtOnce) {
  ASSERT_TRUE(keychain.set(std::string("session-123"), Keys::lastfmSessionKeyItem));
  defaults.setString(Keys::lastfmUsername, QStringLiteral("anna"));
  auto pane = makePane();
  EXPECT_EQ(pane->lastfmStatus().text(), QStringLiteral("Connected as anna"));
  EXPECT_EQ(pane->lastfmButton().text(), QStringLiteral("Disconnect"));

  // The name goes from the defaults and the row switches before the click returns; no login is
  // started.
  pane->lastfmButton().click();
  EXPECT_FALSE(defaults.contains(Keys::lastfmUsername));
  EXPECT_EQ(pane->lastfmStatus().text(), QStringLiteral("Not connected"));
  EXPECT_EQ(pane->lastfmButton().text(), QStringLiteral("Connect…"));
  EXPECT_EQ(lastfmLogins, 0);

  // The same button now reads Connect… and starts a login.
  pane->lastfmButton().click();
  EXPECT_EQ(lastfmLogins, 1);
  // The keychain's removal runs behind the row, off this thread.
  EXPECT_TRUE(platform::testing::waitUntil([&] { return secrets.itemCount() == 0; }));
}

TEST_F(ConnectionsSettingsViewTest, disconnectingSpotifyGoesThroughTheSaverAndSwitchesTheRow) {
  ASSERT_TRUE(keychain.set(std::string("token"), "spotify_access_token"));
  defaults.setString(Keys::spotifyUsername, QStringLiteral("Bo & Co"));
  auto pane = makePane();
  // The stored name is shown as it is, ampersand included.
  EXPECT_EQ(pane->spotifyStatus().text(), QStringLiteral("Connected as Bo & Co"));
  pane->spotifyButton().click();
  EXPECT_EQ(keychain.get("spotify_access_token"), std::nullopt);
  EXPECT_FALSE(defaults.contains(Keys::spotifyUsername));
  EXPECT_EQ(pane->spotifyStatus().text(), QStringLiteral("Not connected"));
  EXPECT_EQ(spotifyLogins, 0);
}

TEST_F(ConnectionsSettingsViewTest, theStoredNameAloneDecidesAndALoginFinishingElsewhereShowsAtOnce) {
  // Tokens are stored but no names, and the rows say "Not connected": only the stored name
  // decides.
  ASSERT_TRUE(keychain.set(std::string("session-123"), Keys::lastfmSessionKeyItem));
  ASSERT_TRUE(keychain.set(std::string("token"), "spotify_access_token"));
  auto pane = makePane();
  pane->show();
  EXPECT_EQ(pane->lastfmStatus().text(), QStringLiteral("Not connected"));
  EXPECT_EQ(pane->spotifyButton().text(), QStringLiteral("Connect…"));
  pane->spotifyButton().click();
  EXPECT_EQ(spotifyLogins, 1);
  // Clicking Connect starts a login and leaves the stored token alone.
  EXPECT_EQ(keychain.get("spotify_access_token"), "token") << "connect does not disconnect";

  // Writing the names after the pane is shown updates both rows without any click.
  defaults.setString(Keys::spotifyUsername, QStringLiteral("bo"));
  defaults.setString(Keys::lastfmUsername, QStringLiteral("anna"));
  EXPECT_EQ(pane->spotifyStatus().text(), QStringLiteral("Connected as bo"));
  EXPECT_EQ(pane->lastfmStatus().text(), QStringLiteral("Connected as anna"));
}

TEST_F(ConnectionsSettingsViewTest, spotifyWithoutClientKeysSaysSoAndOffersNoLogin) {
  spotifyConfigured = false;
  auto pane = makePane();
  pane->show();
  EXPECT_EQ(pane->spotifyStatus().text(),
            QStringLiteral("Not available: this copy of Driftdial has no Spotify client key"));
  EXPECT_FALSE(pane->spotifyButton().isVisible());

  // An account stored before the keys went can still be forgotten.
  defaults.setString(Keys::spotifyUsername, QStringLiteral("bo"));
  EXPECT_EQ(pane->spotifyStatus().text(), QStringLiteral("Connected as bo"));
  ASSERT_TRUE(pane->spotifyButton().isVisible());
  // Clicking now disconnects; with the name gone and no client key, the button hides again.
  pane->spotifyButton().click();
  EXPECT_FALSE(defaults.contains(Keys::spotifyUsername));
  EXPECT_FALSE(pane->spotifyButton().isVisible());
  EXPECT_EQ(spotifyLogins, 0);
}

TEST_F(ConnectionsSettingsViewTest, appleMusicAuthorisationIsAskedForAndReadBack) {
  auto pane = makePane();
  pane->show();
  EXPECT_TRUE(pane->appleMusicButton().isVisible());

  userAllows = false;
  pane->appleMusicButton().click();
  // A refusal is only known once the request has been answered.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return appleMusicAnswers == 1; }));
  EXPECT_FALSE(pane->appleMusicAuthorized());
  EXPECT_TRUE(pane->appleMusicButton().isVisible()) << "a refusal leaves the button";

  userAllows = true;
  pane->appleMusicButton().click();
  ASSERT_TRUE(platform::testing::waitUntil([&] { return pane->appleMusicAuthorized(); }));
  EXPECT_FALSE(pane->appleMusicButton().isVisible());
  EXPECT_TRUE(pane->appleMusicStatus().isVisible());
  EXPECT_EQ(pane->appleMusicStatus().text(), QStringLiteral("Authorised"));

  // Read again each time the pane is shown.
  appleMusicAuthorized = false;
  pane->hide();
  pane->show();
  EXPECT_TRUE(pane->appleMusicButton().isVisible());
}

// As the application wires it: no catalogue address, yet "authorised" (there is no account to authorise).
TEST_F(ConnectionsSettingsViewTest, appleMusicWithoutACatalogueSaysItIsOffAndOffersNothing) {
  appleMusicConfigured = false;
  // Whatever the authorisation says, an unconfigured catalogue gives the same status and no
  // button.
  for (const bool authorized : {true, false}) {
    SCOPED_TRACE(authorized);
    appleMusicAuthorized = authorized;
    auto pane = makePane();
    pane->show();
    EXPECT_EQ(pane->appleMusicStatus().text(),
              QStringLiteral("Not available: this copy of Driftdial has no music catalogue address"));
    EXPECT_TRUE(pane->appleMusicStatus().isVisible());
    EXPECT_FALSE(pane->appleMusicDescription().isVisible()) << "the heart finds nothing there";
    EXPECT_FALSE(pane->appleMusicButton().isVisible());
  }
  // No authorisation was asked for in either pass.
  EXPECT_EQ(appleMusicRequests, 0);

  appleMusicConfigured = true;
  appleMusicAuthorized = true;
  auto pane = makePane();
  pane->show();
  EXPECT_EQ(pane->appleMusicStatus().text(), QStringLiteral("Authorised"));
  EXPECT_TRUE(pane->appleMusicDescription().isVisible());
}

// The real services over the real opener, which runs a stand-in for xdg-open
// on a desktop with no browser: no handler, exit status 3.
TEST_F(ConnectionsSettingsViewTest, aLoginPageNoBrowserOpenedIsShownUnderItsRowToOpenByHand) {
  // With sh -c, the word after the script becomes $0, so the script's $1 is the first argument
  // after it. The script writes to stderr and exits with status 3.
  platform::CommandUrlOpener noBrowser(
      {QStringLiteral("sh"), QStringLiteral("-c"),
       QStringLiteral("echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3"), QStringLiteral("sh")});
  platform::HttpClient http;
  // Starting a login sends nothing: these addresses are only written into the login pages.
  const QUrl base(QStringLiteral("http://127.0.0.1:9"));
  driftdial::LastFMScrobbler lastfm(
      {base.resolved(QStringLiteral("/2.0/")), base.resolved(QStringLiteral("/api/auth/")), QStringLiteral("key"),
       QStringLiteral("secret")},
      http, keychain, defaults, noBrowser);
  driftdial::SpotifySaver spotify({base, base, base, QStringLiteral("id"), QStringLiteral("secret")}, http, keychain,
                                  defaults, noBrowser);
  // The fake logins are replaced by the real services' startAuth, which the pane calls through
  // these callbacks.
  services.lastfmStartAuth = [&] { return lastfm.startAuth(); };
  services.spotifyStartAuth = [&] { return spotify.startAuth(); };
  auto pane = makePane();
  pane->show();

  struct Row {
    const char* service;
    QPushButton& button;
    QLabel& notice;
    QLineEdit& page;
    QLatin1StringView usernameKey;
    // Whether the page shown is the login still awaited.
    std::function<bool(const QUrl&)> awaited;
  };
  const Row rows[] = {
      {"Last.fm", pane->lastfmButton(), pane->lastfmLoginNotice(), pane->lastfmLoginPage(), Keys::lastfmUsername,
       [&](const QUrl& page) {
         return page.toString() == "http://127.0.0.1:9/api/auth/?api_key=key&cb=driftdial://lastfm" &&
                lastfm.takePendingLogin();
       }},
      {"Spotify", pane->spotifyButton(), pane->spotifyLoginNotice(), pane->spotifyLoginPage(), Keys::spotifyUsername,
       [&](const QUrl& page) {
         const QString prefix = "http://127.0.0.1:9/authorize?client_id=id&";
         const QString state = QUrlQuery(page).queryItemValue(QStringLiteral("state"));
         return page.toString().startsWith(prefix) && spotify.takePendingLogin(state);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.service);
    EXPECT_FALSE(row.notice.isVisible());
    // Opening fails, so the notice and the read-only page field appear once the login task ends.
    row.button.click();
    ASSERT_TRUE(platform::testing::waitUntil([&] { return row.notice.isVisible(); }));
    EXPECT_EQ(row.notice.text(),
              QStringLiteral("No web browser could be opened. To connect, open this address in a browser:"));
    EXPECT_TRUE(row.page.isVisible());
    EXPECT_TRUE(row.page.isReadOnly());

    // Another try says only its own outcome, with its own page.
    row.button.click();
    // A second click hides the earlier notice at once, before its own outcome is known.
    EXPECT_FALSE(row.notice.isVisible());
    ASSERT_TRUE(platform::testing::waitUntil([&] { return row.notice.isVisible(); }));
    // The page is parsed strictly, so it must be a well-formed address, and it must be the login
    // the service still awaits.
    EXPECT_TRUE(row.awaited(QUrl(row.page.text(), QUrl::StrictMode))) << row.page.text().toStdString();

    // Opened by hand, the login comes back and the row is connected: nothing more to say.
    defaults.setString(row.usernameKey, QStringLiteral("anna"));
    EXPECT_FALSE(row.notice.isVisible());
    EXPECT_FALSE(row.page.isVisible());
  }
}

}  // namespace connections_settings_view_tests
}  // namespace
