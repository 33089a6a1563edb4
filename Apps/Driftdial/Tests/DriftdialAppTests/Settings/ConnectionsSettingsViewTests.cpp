#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Settings/ConnectionsSettingsView.hpp"
#include "Driftdial/Settings/SettingsKeys.hpp"
#include "Platform/Concurrency/CancellableSleep.hpp"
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
    services.lastfmStartAuth = [this] { ++lastfmLogins; };
    services.spotifyStartAuth = [this] { ++spotifyLogins; };
    // As the saver does it: tokens out of the keychain, then the names out of the defaults.
    services.spotifyDisconnect = [this] {
      keychain.remove("spotify_access_token");
      keychain.remove("spotify_refresh_token");
      defaults.remove(Keys::spotifyUsername);
    };
    services.spotifyIsConfigured = [this] { return spotifyConfigured; };
    services.appleMusicIsAuthorized = [this] { return appleMusicAuthorized; };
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

  platform::testing::WidgetApplicationGuard app;
  platform::UserDefaults defaults{QString()};
  platform::testing::InMemoryKeychain secrets;
  driftdial::KeychainStore keychain{secrets, defaults};
  ConnectionsSettingsView::Services services;
  int lastfmLogins = 0;
  int spotifyLogins = 0;
  int appleMusicRequests = 0;
  int appleMusicAnswers = 0;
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

  pane->lastfmButton().click();
  EXPECT_FALSE(defaults.contains(Keys::lastfmUsername));
  EXPECT_EQ(pane->lastfmStatus().text(), QStringLiteral("Not connected"));
  EXPECT_EQ(pane->lastfmButton().text(), QStringLiteral("Connect…"));
  EXPECT_EQ(lastfmLogins, 0);

  pane->lastfmButton().click();
  EXPECT_EQ(lastfmLogins, 1);
  // The keychain's removal runs behind the row, off this thread.
  EXPECT_TRUE(platform::testing::waitUntil([&] { return secrets.itemCount() == 0; }));
}

TEST_F(ConnectionsSettingsViewTest, disconnectingSpotifyGoesThroughTheSaverAndSwitchesTheRow) {
  ASSERT_TRUE(keychain.set(std::string("token"), "spotify_access_token"));
  defaults.setString(Keys::spotifyUsername, QStringLiteral("Bo & Co"));
  auto pane = makePane();
  EXPECT_EQ(pane->spotifyStatus().text(), QStringLiteral("Connected as Bo & Co"));
  pane->spotifyButton().click();
  EXPECT_EQ(keychain.get("spotify_access_token"), std::nullopt);
  EXPECT_FALSE(defaults.contains(Keys::spotifyUsername));
  EXPECT_EQ(pane->spotifyStatus().text(), QStringLiteral("Not connected"));
  EXPECT_EQ(spotifyLogins, 0);
}

TEST_F(ConnectionsSettingsViewTest, theStoredNameAloneDecidesAndALoginFinishingElsewhereShowsAtOnce) {
  ASSERT_TRUE(keychain.set(std::string("session-123"), Keys::lastfmSessionKeyItem));
  ASSERT_TRUE(keychain.set(std::string("token"), "spotify_access_token"));
  auto pane = makePane();
  pane->show();
  EXPECT_EQ(pane->lastfmStatus().text(), QStringLiteral("Not connected"));
  EXPECT_EQ(pane->spotifyButton().text(), QStringLiteral("Connect…"));
  pane->spotifyButton().click();
  EXPECT_EQ(spotifyLogins, 1);
  EXPECT_EQ(keychain.get("spotify_access_token"), "token") << "connect does not disconnect";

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

}  // namespace connections_settings_view_tests
}  // namespace
