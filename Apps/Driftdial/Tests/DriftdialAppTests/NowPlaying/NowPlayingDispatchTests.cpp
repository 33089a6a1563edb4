#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "TestChannels.hpp"
#include "Driftdial/NowPlaying/NowPlayingDispatch.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {
namespace {

namespace now_playing_dispatch_tests {

using namespace std::chrono_literals;

using testing::kSweden;
const Channel kP1{"se_p1", "P1", "http://127.0.0.1:1/p1", "national", false, std::nullopt};
const Channel kP2{"se_p2", "P2", "http://127.0.0.1:1/p2", "national", false, std::nullopt};

NowPlayingInfo song(const Channel& channel, std::string title, std::optional<std::string> artist) {
  return NowPlayingInfo{std::move(title), std::move(artist), std::nullopt, channel.id, std::nullopt};
}

// Records what the dispatch hands to each collaborator; scheduled work waits until run.
class NowPlayingDispatchTest : public ::testing::Test {
 protected:
  NowPlayingDispatch::Dependencies dependencies() {
    NowPlayingDispatch::Dependencies deps;
    deps.defaults = &defaults;
    deps.logHistory = [this](const Channel& channel, const Country&, const std::string& metadata) {
      history.push_back(channel.id + ":" + metadata);
    };
    deps.showOnPanel = [this](const std::optional<NowPlayingInfo>& info) {
      panel.push_back(info ? info->title : "<clear>");
    };
    deps.sounds = [this](const Channel&) { return sounding; };
    deps.startPolling = [this](const Channel& channel, double interval, NowPlayingDispatch::RecordCallback callback) {
      polls.push_back(channel.id + "@" + std::to_string(static_cast<int>(interval)));
      pollCallback = std::move(callback);
    };
    deps.notify = [this](const NowPlayingInfo& info, const Channel&, const Country&) {
      notified.push_back(info.title);
    };
    deps.updateNowPlaying = [this](const QString& artist, const QString& title) {
      nowPlaying.push_back((artist + "|" + title).toStdString());
    };
    deps.scrobble = [this](const QString& artist, const QString& title, std::chrono::system_clock::time_point at) {
      scrobbles.push_back((artist + "|" + title).toStdString());
      scrobbleTimes.push_back(at);
    };
    deps.schedule = [this](std::chrono::milliseconds delay, std::function<void()> work) {
      delays.push_back(delay);
      scheduled.push_back(std::move(work));
    };
    deps.now = [this] { return now; };
    return deps;
  }

  void runScheduled() {
    auto work = std::move(scheduled);
    scheduled.clear();
    for (auto& item : work) item();
  }

  platform::testing::ApplicationGuard app_;
  platform::UserDefaults defaults{QString()};
  std::vector<std::string> history, panel, polls, notified, nowPlaying, scrobbles;
  std::vector<std::chrono::system_clock::time_point> scrobbleTimes;
  std::vector<std::chrono::milliseconds> delays;
  std::vector<std::function<void()>> scheduled;
  NowPlayingDispatch::RecordCallback pollCallback;
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
  bool sounding = true;  // the channel plays
};

TEST_F(NowPlayingDispatchTest, tuneInsAreLoggedOncePerChangeOfHistoryKey) {
  NowPlayingDispatch dispatch(dependencies());
  dispatch.channelChanged(kP1, kSweden);
  dispatch.channelChanged(kP1, kSweden);
  EXPECT_EQ(history, std::vector<std::string>{"se_p1:"});
  dispatch.channelChanged(kP2, kSweden);
  dispatch.channelChanged(kP1, kSweden);
  EXPECT_EQ(history, (std::vector<std::string>{"se_p1:", "se_p2:", "se_p1:"}));
  EXPECT_EQ(dispatch.lastHistoryKey(), "se_p1|TUNE_IN");

  // Back to a channel after one of its songs was logged: a new tune-in.
  dispatch.applyMetadata(song(kP1, "Song", "Band"), kP1, kSweden);
  dispatch.channelChanged(kP1, kSweden);
  EXPECT_EQ(history, (std::vector<std::string>{"se_p1:", "se_p2:", "se_p1:", "se_p1:Song", "se_p1:"}));

  // Every change clears the panel and polls the channel every 60 s.
  EXPECT_EQ(panel, (std::vector<std::string>{"<clear>", "<clear>", "<clear>", "<clear>", "Song", "<clear>"}));
  EXPECT_EQ(polls.back(), "se_p1@60");
  dispatch.channelChanged(std::nullopt, std::nullopt);
  EXPECT_EQ(polls.size(), 5u);
}

TEST_F(NowPlayingDispatchTest, pollResultsReachThePanelHistoryNotificationsAndLastFm) {
  NowPlayingDispatch dispatch(dependencies());
  dispatch.channelChanged(kP1, kSweden);
  ASSERT_TRUE(pollCallback);
  pollCallback(std::nullopt);  // absent records are dropped before they reach anything
  EXPECT_EQ(panel, std::vector<std::string>{"<clear>"});

  for (int poll = 0; poll < 3; ++poll) pollCallback(song(kP1, "Song", "Band"));
  EXPECT_EQ(history, (std::vector<std::string>{"se_p1:", "se_p1:Song"}));
  EXPECT_EQ(nowPlaying, (std::vector<std::string>{"Band|Song", "Band|Song", "Band|Song"}));
  EXPECT_EQ(notified.size(), 3u);
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(delays, std::vector<std::chrono::milliseconds>{60s});
  EXPECT_EQ(defaults.string(QStringLiteral("lastScrobbledKey")), QStringLiteral("Band|Song"));

  // Sent with the time at which the delay ended.
  now += 60s;
  runScheduled();
  EXPECT_EQ(scrobbles, std::vector<std::string>{"Band|Song"});
  EXPECT_EQ(scrobbleTimes, std::vector<std::chrono::system_clock::time_point>{now});
}

TEST_F(NowPlayingDispatchTest, programmesSkipLastFmAndOneSongOnTwoChannelsScrobblesOnce) {
  NowPlayingDispatch dispatch(dependencies());
  dispatch.applyMetadata(song(kP1, "News", std::nullopt), kP1, kSweden);
  dispatch.applyMetadata(song(kP1, "Talk", ""), kP1, kSweden);
  EXPECT_EQ(history, (std::vector<std::string>{"se_p1:News", "se_p1:Talk"}));
  EXPECT_EQ(notified, (std::vector<std::string>{"News", "Talk"}));
  EXPECT_TRUE(nowPlaying.empty());
  EXPECT_TRUE(scheduled.empty());

  dispatch.applyMetadata(song(kP1, "Song", "Band"), kP1, kSweden);
  dispatch.applyMetadata(song(kP2, "Song", "Band"), kP2, kSweden);
  EXPECT_EQ(history.size(), 4u);
  EXPECT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(NowPlayingDispatch::songKey(kP1, song(kP1, "News", std::nullopt)), "se_p1||News");
}

// Two songs wait for their scrobble (the first was short); the first goes
// out, then the channel falls silent: the second is dropped and counts as not
// scrobbled, so once heard again it is scheduled anew.
TEST_F(NowPlayingDispatchTest, aScrobbleDroppedBySilenceIsScheduledAgainOnceItsSongIsHeard) {
  NowPlayingDispatch dispatch(dependencies());
  dispatch.channelChanged(kP1, kSweden);
  pollCallback(song(kP1, "Short", "Band"));
  pollCallback(song(kP1, "Song", "Band"));
  ASSERT_EQ(scheduled.size(), 2u);
  scheduled[0]();
  sounding = false;
  dispatch.playbackChanged();
  scheduled[1]();
  EXPECT_EQ(scrobbles, std::vector<std::string>{"Band|Short"});
  EXPECT_EQ(defaults.string(QStringLiteral("lastScrobbledKey")), QStringLiteral("Band|Short"));

  pollCallback(song(kP1, "Song", "Band"));  // polled while silent: shown only
  EXPECT_EQ(nowPlaying.size(), 2u);
  EXPECT_EQ(panel.back(), "Song");
  sounding = true;
  dispatch.playbackChanged();
  dispatch.playbackChanged();  // still sounding: heard once
  EXPECT_EQ(nowPlaying.size(), 3u);
  ASSERT_EQ(scheduled.size(), 3u);
  scheduled[2]();
  EXPECT_EQ(scrobbles, (std::vector<std::string>{"Band|Short", "Band|Song"}));
  EXPECT_EQ(history, (std::vector<std::string>{"se_p1:", "se_p1:Short", "se_p1:Song"}));
}

TEST_F(NowPlayingDispatchTest, theLastScrobbledSongSurvivesARestart) {
  {
    NowPlayingDispatch before(dependencies());
    before.applyMetadata(song(kP1, "Song", "Band"), kP1, kSweden);
  }
  NowPlayingDispatch after(dependencies());
  after.channelChanged(kP1, kSweden);
  after.applyMetadata(song(kP1, "Song", "Band"), kP1, kSweden);
  EXPECT_EQ(scheduled.size(), 1u) << "still playing after the restart: not scheduled again";
  EXPECT_EQ(history, (std::vector<std::string>{"se_p1:Song", "se_p1:", "se_p1:Song"}));
}

}  // namespace now_playing_dispatch_tests
}  // namespace
}  // namespace driftdial
