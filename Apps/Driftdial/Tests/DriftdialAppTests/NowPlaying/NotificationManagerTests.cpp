#include <gtest/gtest.h>

#include <QRegularExpression>

#include "Driftdial/NowPlaying/NotificationManager.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Platform/UserNotifications/Testing/RecordingNotificationCenter.hpp"
#include "TestChannels.hpp"

namespace {

namespace notification_manager_tests {

using namespace std::chrono_literals;
using driftdial::NotificationManager;
using driftdial::NowPlayingInfo;

class NotificationManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::ensureApplication();
    defaults.setBool(QStringLiteral("notificationsEnabled"), true);
  }
  NowPlayingInfo song(std::string title) { return {std::move(title), "Artist", std::nullopt, "se_p3", std::nullopt}; }

  platform::testing::RecordingNotificationCenter center;
  platform::UserDefaults defaults{QString()};
  std::chrono::steady_clock::time_point now{1000s};
  NotificationManager manager{center, defaults, [this] { return now; }};
  driftdial::Channel p3 = driftdial::testing::makeChannel("se_p3", "P3");
  driftdial::Country sweden = driftdial::testing::makeCountry("SE", "🇸🇪");
};

TEST_F(NotificationManagerTest, buildsTitleBodySubtitleAndAFreshIdentifier) {
  manager.handleMetadataUpdate({"Morgon", std::nullopt, "Morgonpasset", "se_p3", std::nullopt}, p3, sweden);
  now += 300s;
  manager.handleMetadataUpdate(song("Song B"), p3, sweden);

  ASSERT_EQ(center.requests.size(), 2u);
  const auto& first = center.requests[0];
  EXPECT_EQ(first.content.title, QStringLiteral("🇸🇪 P3"));
  EXPECT_EQ(first.content.body, QStringLiteral("Morgon"));
  EXPECT_EQ(first.content.subtitle, QStringLiteral("Morgonpasset"));
  EXPECT_TRUE(first.content.playsSound);
  EXPECT_EQ(center.requests[1].content.body, QStringLiteral("Song B")) << "the artist is not shown";
  EXPECT_TRUE(center.requests[1].content.subtitle.isEmpty());

  const QRegularExpression form(QStringLiteral("^driftdial-se_p3-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));
  EXPECT_TRUE(form.match(first.identifier).hasMatch()) << first.identifier.toStdString();
  EXPECT_NE(first.identifier, center.requests[1].identifier);
}

TEST_F(NotificationManagerTest, throttlesToOnePerFiveMinutesWhateverTheTitle) {
  // (seconds after start, title, notified?)
  struct Step {
    std::chrono::seconds at;
    const char* title;
    bool notified;
  };
  const Step steps[] = {{0s, "A", true},   {100s, "B", false}, {299s, "C", false},
                        {310s, "D", true}, {609s, "D", false}, {610s, "D", true}};
  const auto start = now;
  std::size_t expected = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at.count());
    now = start + s.at;
    manager.handleMetadataUpdate(song(s.title), p3, sweden);
    expected += s.notified ? 1 : 0;
    ASSERT_EQ(center.requests.size(), expected);
  }
}

TEST_F(NotificationManagerTest, switchedOffPostsNothingAndLeavesTheThrottleAlone) {
  defaults.setBool(QStringLiteral("notificationsEnabled"), false);
  manager.handleMetadataUpdate(song("A"), p3, sweden);
  defaults.remove(QStringLiteral("notificationsEnabled"));
  manager.handleMetadataUpdate(song("B"), p3, sweden);
  EXPECT_TRUE(center.requests.empty());

  defaults.setBool(QStringLiteral("notificationsEnabled"), true);
  manager.handleMetadataUpdate(song("C"), p3, sweden);
  EXPECT_EQ(center.requests.size(), 1u) << "nothing posted while off, so nothing throttles now";
}

TEST_F(NotificationManagerTest, failedPostStillStartsTheThrottleWindow) {
  center.delivers = false;
  manager.handleMetadataUpdate(song("A"), p3, sweden);
  now += 60s;
  manager.handleMetadataUpdate(song("B"), p3, sweden);
  EXPECT_EQ(center.requests.size(), 1u);
}

}  // namespace notification_manager_tests
}  // namespace
