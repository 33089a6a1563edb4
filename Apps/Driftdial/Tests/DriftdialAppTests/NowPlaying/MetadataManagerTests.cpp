/*
 * Tests MetadataManager's polling loop with scripted providers and a sleeper that records each
 * requested delay. The manager picks a provider by channel-id prefix, delivers each answer to the
 * callback with over-long texts cut down, and then asks the sleeper for a delay derived from the
 * answer's end time and the interval. A new startPolling call or destroying the manager cancels
 * the running poll. A cancelled poll never calls back again, even if a fetch it started finishes
 * later. The last test wires the app's shared manager from an endpoint-settings file whose
 * services all point at a loopback server.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Driftdial/Support/EndpointSettings.hpp"
#include "Driftdial/NowPlaying/MetadataManager.hpp"
#include "Platform/Concurrency/CancellableSleep.hpp"
#include "NowPlaying/NowPlayingProviderTestSupport.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "TestChannels.hpp"

namespace {

namespace metadata_manager_tests {

using namespace std::chrono_literals;
using driftdial::Channel;
using driftdial::MetadataManager;
using driftdial::NowPlayingInfo;
using driftdial::testing::makeChannel;
using platform::CancelToken;
using platform::testing::waitUntil;
using Answer = std::optional<NowPlayingInfo>;

// A provider that answers from a script (then absent), optionally holding each
// fetch until released.
class ScriptedProvider final : public driftdial::MetadataProvider {
 public:
  // A non-empty tag makes every fetch answer with that tag as title and ignore the script; an
  // empty tag plays the script and then answers absent.
  explicit ScriptedProvider(std::string tag = {}) : tag_(std::move(tag)) {}

  std::deque<Answer> script;
  std::vector<std::string> fetchedIds;
  bool holdFetches = false;
  // Shared by all held fetches: cancelling it wakes every one of them at once.
  std::shared_ptr<CancelToken> release = CancelToken::make();

  QCoro::Task<Answer> fetchNowPlaying(Channel channel) override {
    // Recorded before any hold, so a test can see that a fetch began while it is still held.
    fetchedIds.push_back(channel.id);
    if (holdFetches) {
      // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
      auto holding = platform::sleepFor(1h, release);
      co_await holding;
    }
    // Checked after the hold, so a tagged provider can be held too.
    if (!tag_.empty()) co_return NowPlayingInfo{tag_, std::nullopt, std::nullopt, channel.id, std::nullopt};
    if (script.empty()) co_return std::nullopt;
    Answer next = script.front();
    script.pop_front();
    co_return next;
  }

 private:
  std::string tag_;
};

struct Recorded {
  // Both vectors are filled from inside the sleeper's coroutine, and the shared_ptr keeps them
  // alive for as long as the sleeper itself.
  std::vector<std::chrono::nanoseconds> delays;
  std::vector<bool> sleepOutcomes;  // true = ran out, false = woken by cancellation
};

// Records each requested delay; sleeps only `actual` (or the full delay when unset).
MetadataManager::Sleeper recordingSleeper(std::shared_ptr<Recorded> recorded,
                                          std::optional<std::chrono::nanoseconds> actual) {
  return [recorded, actual](std::chrono::nanoseconds delay, std::shared_ptr<CancelToken> token) -> QCoro::Task<bool> {
    recorded->delays.push_back(delay);
    // Rounds up to whole milliseconds, so a delay of 1 ns still sleeps 1 ms instead of 0. An
    // `actual` of 0 ns makes the poll loop with no wait at all.
    auto sleeping = platform::sleepFor(std::chrono::ceil<std::chrono::milliseconds>(actual.value_or(delay)), token);
    const bool ranOut = co_await sleeping;
    recorded->sleepOutcomes.push_back(ranOut);
    co_return ranOut;
  };
}

class MetadataManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::ensureApplication(); }

  // Order matches Providers: sr and bbc always answer with their tag, while nrk and generic play
  // their scripts.
  std::shared_ptr<ScriptedProvider> sr = std::make_shared<ScriptedProvider>("sr");
  std::shared_ptr<ScriptedProvider> nrk = std::make_shared<ScriptedProvider>();
  std::shared_ptr<ScriptedProvider> bbc = std::make_shared<ScriptedProvider>("bbc");
  std::shared_ptr<ScriptedProvider> generic = std::make_shared<ScriptedProvider>();
  std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
  // Fixed clock that the manager reads for "now", so the end times built by endingIn give exact
  // delays.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1'700'000'000s);

  // The default of 0 ns makes a poll cycle without waiting; 1 h stops it after its first answer;
  // nullopt sleeps each full requested delay.
  std::unique_ptr<MetadataManager> makeManager(std::optional<std::chrono::nanoseconds> actualSleep = 0ns) {
    return std::make_unique<MetadataManager>(
        MetadataManager::Providers{sr, nrk, bbc, generic}, [this] { return now; },
        recordingSleeper(recorded, actualSleep));
  }
  NowPlayingInfo endingIn(std::chrono::seconds s) { return {"Song", "Artist", std::nullopt, "no_nrk_p1", now + s}; }
};

// The delay is the end time plus 3 s, kept between 15 s and the interval. For example, 30 s ahead
// gives 33 s; 10 s ahead gives 13 s, raised to 15 s; 2 h ahead gives 7203 s, lowered to 60 s. An
// end in the past gives 15 s, and an answer with no end time or no answer at all gives the
// interval.
TEST_F(MetadataManagerTest, sleepsUntilThreeSecondsPastTheEndWithinItsBounds) {
  struct Row {
    const char* what;
    Answer answer;
    double interval;
    std::chrono::seconds expected;
  };
  const std::vector<Row> rows = {
      {"end 2 h ahead", endingIn(7200s), 60, 60s},
      {"end 30 s ahead", endingIn(30s), 60, 33s},
      {"end 10 s ahead", endingIn(10s), 60, 15s},
      {"end 12 s ahead", endingIn(12s), 60, 15s},
      {"end 5 min ago", endingIn(-300s), 60, 15s},
      {"no end time", NowPlayingInfo{"Talk", std::nullopt, std::nullopt, "no_nrk_p1", std::nullopt}, 60, 60s},
      {"no record", std::nullopt, 60, 60s},
      {"interval 120, end 100 s ahead", endingIn(100s), 120, 103s},
      {"interval 120, end 500 s ahead", endingIn(500s), 120, 120s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(MetadataManager::pollDelay(row.answer, row.interval, now), row.expected);
  }

  // The same rule drives the running poll, cycle after cycle, absent answers included.
  auto manager = makeManager();
  std::vector<Answer> delivered;
  // Only the first seven rows use interval 60, which matches the poll started below; the 120 rows
  // are checked statically above.
  for (std::size_t i = 0; i < 7; ++i) nrk->script.push_back(rows[i].answer);
  manager->startPolling(makeChannel("no_nrk_p1", "NRK P1"), 60, [&](const Answer& a) { delivered.push_back(a); });
  // The 0 ns sleeper lets the poll run seven cycles at once. Each cycle takes the next scripted
  // answer, and absent answers still lead to a sleep.
  ASSERT_TRUE(waitUntil([&] { return recorded->delays.size() >= 7; }));
  // Ends the poll before the vectors are read, so the running coroutine cannot append to them
  // during the checks.
  manager.reset();
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(recorded->delays[i], rows[i].expected);
    EXPECT_EQ(delivered[i], rows[i].answer);
  }
}

TEST_F(MetadataManagerTest, picksTheProviderByChannelIdPrefix) {
  struct Row {
    const char* id;
    Answer expected;
    const ScriptedProvider* asked;
  };
  auto tagged = [](const char* tag, const char* id) {
    return Answer(NowPlayingInfo{tag, std::nullopt, std::nullopt, id, std::nullopt});
  };
  // Routing is by exact lower-case prefix with an underscore: "se_" goes to sr, "gb_" to bbc,
  // "no_" to nrk, and anything else, including "SE_" and "se-", to generic.
  const Row rows[] = {
      {"se_p1", tagged("sr", "se_p1"), sr.get()}, {"gb_radio_1", tagged("bbc", "gb_radio_1"), bbc.get()},
      {"no_nrk_p1", std::nullopt, nrk.get()},     {"dk_dr_p1", std::nullopt, generic.get()},
      {"SE_p1", std::nullopt, generic.get()},     {"se-p1", std::nullopt, generic.get()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    // A fresh manager for each row, sleeping 1 h after its first answer, so only one fetch happens
    // per row.
    auto manager = makeManager(1h);
    std::vector<Answer> delivered;
    manager->startPolling(makeChannel(row.id, "x"), 60, [&](const Answer& a) { delivered.push_back(a); });
    ASSERT_TRUE(waitUntil([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered.front(), row.expected);
    EXPECT_FALSE(row.asked->fetchedIds.empty());
    EXPECT_EQ(row.asked->fetchedIds.back(), row.id);
  }
}

TEST_F(MetadataManagerTest, hugeTextsArriveCutToTheCapAtACharacterBoundary) {
  // Three megabytes of "ö" in the title: each two bytes, so the cap (even) falls
  // between characters; the artist's "€" (three bytes) makes it fall inside one.
  std::string title;
  for (int i = 0; i < 1'500'000; ++i) title += "ö";
  std::string artist = "a";
  for (int i = 0; i < 1'000; ++i) artist += "€";
  nrk->script.push_back(NowPlayingInfo{title, artist, std::string(5'000, 'p'), "no_nrk_p1", std::nullopt});
  auto manager = makeManager(1h);
  std::vector<Answer> delivered;
  manager->startPolling(makeChannel("no_nrk_p1", "NRK P1"), 60, [&](const Answer& a) { delivered.push_back(a); });
  ASSERT_TRUE(waitUntil([&] { return !delivered.empty(); }));
  ASSERT_TRUE(delivered.front());
  const NowPlayingInfo& info = *delivered.front();
  EXPECT_EQ(info.title, title.substr(0, NowPlayingInfo::maxTextBytes));
  ASSERT_TRUE(info.artist);
  // Cutting at the cap would split a three-byte character after the leading "a", so only whole
  // characters fit. With a cap of 8, for example, 1 + 7 / 3 * 3 = 7 bytes are kept.
  EXPECT_EQ(*info.artist, artist.substr(0, 1 + (NowPlayingInfo::maxTextBytes - 1) / 3 * 3));
  // Shows the cap is below 5,000 bytes; plain ASCII is cut at the cap exactly.
  EXPECT_EQ(info.programName, std::string(NowPlayingInfo::maxTextBytes, 'p'));
  EXPECT_EQ(info.channelId, "no_nrk_p1");
}

TEST_F(MetadataManagerTest, aNewPollReplacesTheOldOneWhichNeverCallsBackAgain) {
  nrk->holdFetches = true;
  auto manager = makeManager(1h);
  int oldCallbacks = 0;
  std::vector<Answer> fresh;
  manager->startPolling(makeChannel("no_nrk_p1", "NRK P1"), 60, [&](const Answer&) { ++oldCallbacks; });
  ASSERT_TRUE(waitUntil([&] { return nrk->fetchedIds.size() == 1; }));

  // The old poll is mid-request when the listener tunes elsewhere.
  manager->startPolling(makeChannel("gb_radio_1", "Radio 1"), 60, [&](const Answer& a) { fresh.push_back(a); });
  // Lets the old poll's held fetch finish after it was replaced; its answer must be dropped.
  nrk->release->cancel();
  ASSERT_TRUE(waitUntil([&] { return !fresh.empty(); }));
  // One recorded delay means only the new poll reached the sleeper. The cancelled poll neither
  // delivers its answer nor sleeps.
  ASSERT_TRUE(waitUntil([&] { return recorded->delays.size() == 1; }));
  // Runs any work still queued from the old poll, so a late callback would show up in the check
  // below.
  QCoreApplication::processEvents();
  EXPECT_EQ(oldCallbacks, 0) << "an answer that arrives after the cancellation is dropped";
  EXPECT_EQ(nrk->fetchedIds.size(), 1u);
  EXPECT_EQ(fresh.front()->channelId, "gb_radio_1");
}

TEST_F(MetadataManagerTest, cancellingWakesASleepingPollAtOnceWithoutAFinalCallback) {
  // generic has an empty script, so the first answer is absent and the requested delay is the full
  // 60 s interval.
  auto manager = makeManager(std::nullopt);  // real sleeps: 60 s after the first answer
  int oldCallbacks = 0;
  manager->startPolling(makeChannel("dk_dr_p1", "DR P1"), 60, [&](const Answer&) { ++oldCallbacks; });
  ASSERT_TRUE(waitUntil([&] { return recorded->delays.size() == 1; }));
  EXPECT_EQ(recorded->delays.front(), 60s);

  // The new bbc poll answers with no end time and an interval of 3600, so its own sleep will not
  // end during the test, and the first recorded outcome is the old poll's.
  manager->startPolling(makeChannel("gb_radio_1", "Radio 1"), 3600, [](const Answer&) {});
  ASSERT_TRUE(waitUntil([&] { return !recorded->sleepOutcomes.empty(); }, 5s)) << "the 60 s sleep must end at once";
  // False means the old poll's sleep ended through cancellation rather than running out.
  EXPECT_FALSE(recorded->sleepOutcomes.front());
  EXPECT_EQ(oldCallbacks, 1);
  EXPECT_EQ(generic->fetchedIds.size(), 1u) << "the woken poll ends instead of asking again";
}

TEST_F(MetadataManagerTest, destroyingTheManagerEndsThePoll) {
  nrk->holdFetches = true;
  auto manager = makeManager(0ns);
  int callbacks = 0;
  manager->startPolling(makeChannel("no_nrk_p1", "NRK P1"), 60, [&](const Answer&) { ++callbacks; });
  ASSERT_TRUE(waitUntil([&] { return nrk->fetchedIds.size() == 1; }));
  // Destroys the manager while its fetch is still held; releasing the fetch afterwards must not
  // deliver anything.
  manager.reset();
  nrk->release->cancel();
  // Two passes let the resumed coroutine run, along with anything it posts in turn, before the
  // checks.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(nrk->fetchedIds.size(), 1u);
}

// The app's own manager, wired from the endpoint settings, reaches the services
// named there: here all three point at the loopback server.
TEST(SharedMetadataManagerTest, pollsTheServicesNamedInTheEndpointSettings) {
  platform::testing::ensureApplication();
  platform::testing::FakeHttpServer server;
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("endpoints.json"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral(R"({"srOpenApiBaseURL":"%1","nrkPlaybackMetadataBaseURL":"%1","bbcSegmentsBaseURL":"%1"})")
            .arg(base)
            .toUtf8());
  }
  // The variable must be set before the first call to shared(), and it is unset right after so
  // that nothing later in the process reads it.
  qputenv(driftdial::EndpointSettings::kOverrideVariable, path.toLocal8Bit());
  const auto& settings = driftdial::EndpointSettings::shared();
  qunsetenv(driftdial::EndpointSettings::kOverrideVariable);
  // Settings are loaded once per process, so if they were loaded earlier the file written here had
  // no effect and the test cannot run.
  if (settings.string(driftdial::EndpointSettingsKeys::srOpenApiBaseURL) != base)
    GTEST_SKIP() << "endpoint settings were loaded earlier in this process";

  ASSERT_TRUE(
      server.setReplyFromFile(driftdial::testing::kP3Playlist,
                              driftdial::testing::kNowPlayingFixtures + QStringLiteral("sr_playlist_rightnow.json")));
  ASSERT_TRUE(server.setReplyFromFile(
      driftdial::testing::kP3Schedule,
      driftdial::testing::kNowPlayingFixtures + QStringLiteral("sr_scheduledepisodes_rightnow.json")));
  ASSERT_TRUE(
      server.setReplyFromFile("/playback/metadata/channel/nrk_p1",
                              driftdial::testing::kNowPlayingFixtures + QStringLiteral("nrk_playback_metadata.json")));

  auto& manager = driftdial::MetadataManager::shared();
  EXPECT_NE(manager.srProvider(), nullptr);
  std::vector<Answer> answers;
  manager.startPolling(makeChannel("se_p3", "P3"), 60, [&](const Answer& a) { answers.push_back(a); });
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
  // Replaces the P3 poll, so the second answer can only come from the NRK service.
  manager.startPolling(makeChannel("no_nrk_p1", "NRK P1"), 60, [&](const Answer& a) { answers.push_back(a); });
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));

  ASSERT_TRUE(answers[0] && answers[1]);
  EXPECT_EQ(answers[0]->title, "Dancing Queen");  // read from "\tDancing Queen\n"
  EXPECT_EQ(answers[1]->title, "Nitimen");
}

}  // namespace metadata_manager_tests
}  // namespace
