#include <gtest/gtest.h>

#include <QCoreApplication>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <optional>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Beamwright/Internal/Transport/Testing/Blackhole.hpp"
#include "Cast/CastTestSupport.hpp"
#include "Driftdial/Cast/CastOwedStops.hpp"
#include "Driftdial/Cast/CastStopSequence.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace driftdial {
namespace {

namespace chromecast_manager_tests {

using namespace std::chrono_literals;
using platform::testing::waitUntil;
using testing::CastFrontEnd;
using testing::countOf;
using testing::frameTypes;
using testing::lastFrame;
using testing::ScriptedCastReceiver;
using testing::ScriptedCastSender;
using testing::waitForFrames;

const QUrl kStream(QStringLiteral("http://127.0.0.1:1/p1.mp3"));

std::vector<std::string> names(const std::vector<beamwright::CastDeviceDescriptor>& devices) {
  std::vector<std::string> out;
  for (const auto& device : devices) out.push_back(device.friendlyName);
  return out;
}

class ChromecastManagerTest : public ::testing::Test {
 protected:
  // The scripted receiver as a device of its own id (two receivers must not share one).
  static beamwright::CastDeviceDescriptor deviceOf(const ScriptedCastReceiver& receiver, const std::string& id,
                                                   const std::string& name = "Living Room") {
    return testing::device(id, name, receiver.port());
  }

  // Casts and waits until the receiver loaded the stream and the manager read its volume.
  void castTo(const ScriptedCastReceiver& receiver, const beamwright::CastDeviceDescriptor& device,
              const QString& title = QStringLiteral("P1")) {
    const auto loads = countOf(frameTypes(receiver), "media LOAD");
    cast.manager.startCast(kStream, title, false, device);
    ASSERT_TRUE(waitForFrames(receiver, "media LOAD", loads + 1)) << ::testing::PrintToString(frameTypes(receiver));
    ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count(device.id.rawValue()) != 0; }));
  }

  void startDiscovery() {
    cast.manager.startDiscoveryIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return cast.changes == 1; })) << "the first copy of the device list";
  }

  platform::testing::ApplicationGuard app;
  CastFrontEnd cast;
};

TEST_F(ChromecastManagerTest, discoveryStartsOnceAndAgainOnlyAfterAFailedStart) {
  testing::onCastThread(cast.executor, [this] {
    cast.browser->startFailure = std::make_exception_ptr(beamwright::CastError::discoveryFailed("no Avahi"));
    return 0;
  });
  cast.manager.startDiscoveryIfNeeded();
  cast.manager.startDiscoveryIfNeeded();
  ASSERT_TRUE(waitUntil([&] { return cast.manager.discoveryFailure().has_value(); }));
  EXPECT_EQ(cast.browserStarts(), 1) << "a call while a start is under way starts nothing";
  ASSERT_TRUE(waitUntil([&] {
    cast.manager.startDiscoveryIfNeeded();
    return cast.browserStarts() >= 3;
  })) << "a failed start lets a later call try again";
  EXPECT_TRUE(cast.manager.devices().empty()) << "a failed start lists nothing";
  EXPECT_EQ(cast.manager.discoveryFailure(), std::optional<std::string>("no Avahi")) << "but says why";
  EXPECT_EQ(cast.changes, 1) << "once, however often it fails the same way";

  testing::onCastThread(cast.executor, [this] {
    cast.browser->startFailure = nullptr;
    return 0;
  });
  ASSERT_TRUE(waitUntil([&] {
    cast.manager.startDiscoveryIfNeeded();
    return cast.changes == 2;
  }));
  EXPECT_FALSE(cast.manager.discoveryFailure()) << "a start that works clears it";
  const int starts = cast.browserStarts();
  cast.manager.startDiscoveryIfNeeded();
  cast.manager.startDiscoveryIfNeeded();
  QCoreApplication::processEvents();
  EXPECT_EQ(cast.browserStarts(), starts) << "a running discovery is not started again";
}

TEST_F(ChromecastManagerTest, eventsReplaceKnownDevicesInPlaceAppendNewOnesAndIgnoreTheRest) {
  startDiscovery();
  // Distinct ports: discovery merges two ids at one address into one device.
  cast.found(testing::device("a", "Kitchen", 1001));
  cast.found(testing::device("b", "Attic", 1002));
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 2; }));
  EXPECT_EQ(names(cast.manager.devices()), (std::vector<std::string>{"Kitchen", "Attic"})) << "in arrival order";

  cast.found(testing::device("a", "Zoo", 1001));
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().front().friendlyName == "Zoo"; }));
  EXPECT_EQ(names(cast.manager.devices()), (std::vector<std::string>{"Zoo", "Attic"})) << "a known id keeps its place";

  cast.lost("a");
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 1; }));
  EXPECT_EQ(cast.changes, 5);

  // A browser failure stops discovery with error and stop events, a restart brings a
  // start event: none changes the list (the error is shown until the start), and the
  // device after them is applied in turn.
  cast.failed();
  ASSERT_TRUE(waitUntil([&] {
    return testing::runOnCastThread(cast.executor, cast.discovery->state()).kind() ==
           beamwright::CastDiscovery::State::Kind::failed;
  }));
  testing::runOnCastThread(cast.executor,
                           [](std::shared_ptr<beamwright::CastDiscovery> discovery) -> boost::asio::awaitable<int> {
                             co_await discovery->startIfNeeded();
                             co_return 0;
                           }(cast.discovery));
  cast.found(testing::device("c", "Cellar", 1003));
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 2; }));
  EXPECT_EQ(cast.changes, 8) << "the error and the start that clears it each call onChange, the stop none";

  // A manager joining the running discovery copies its table, sorted by name.
  ChromecastManager second(cast.executor.executor(), cast.discovery);
  int secondChanges = 0;
  second.onChange = [&] { ++secondChanges; };
  second.startDiscoveryIfNeeded();
  ASSERT_TRUE(waitUntil([&] { return secondChanges == 1; }));
  EXPECT_EQ(names(second.devices()), (std::vector<std::string>{"Attic", "Cellar"}));
}

// The stream goes out as a live item of the right type; the first load waits for
// the launch, and the volume stored is the one the device reports.
TEST_F(ChromecastManagerTest, castConnectsLaunchesAndLoadsTheStreamAsALiveItem) {
  struct Case {
    bool isHLS;
    const char* contentType;
  };
  for (const Case& c : {Case{false, "audio/mpeg"}, Case{true, "application/vnd.apple.mpegurl"}}) {
    SCOPED_TRACE(c.contentType);
    ScriptedCastReceiver receiver(testing::quietReceiver());
    const auto device = deviceOf(receiver, c.isHLS ? "hls" : "mp3");
    cast.sleeps.clear();
    const int before = cast.changes;
    cast.manager.startCast(kStream, QStringLiteral("Morning Show"), c.isHLS, device);
    ASSERT_TRUE(waitForFrames(receiver, "media LOAD"));
    ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count(device.id.rawValue()) != 0; }));

    const auto frames = frameTypes(receiver);
    const std::vector<std::string> opening(frames.begin(), frames.begin() + 3);
    EXPECT_EQ(opening, (std::vector<std::string>{"connection CONNECT", "receiver GET_STATUS", "receiver LAUNCH"}));
    EXPECT_EQ(lastFrame(receiver, "receiver LAUNCH").at("appId"), "CC1AD845");
    const auto load = lastFrame(receiver, "media LOAD");
    EXPECT_EQ(load.at("autoplay"), true);
    const auto& media = load.at("media").as_object();
    EXPECT_EQ(media.at("contentId").as_string(), kStream.toString().toStdString());
    EXPECT_EQ(media.at("contentType"), c.contentType);
    EXPECT_EQ(media.at("streamType"), "LIVE");
    EXPECT_EQ(media.at("metadata").at("title"), "Morning Show");

    EXPECT_EQ(cast.sleeps, (std::vector<std::chrono::milliseconds>{800ms})) << "no retry when the app is up";
    EXPECT_EQ(cast.manager.castingTo().count(device.id.rawValue()), 1u);
    EXPECT_FLOAT_EQ(cast.manager.volumes().at(device.id.rawValue()), 0.5F);
    EXPECT_EQ(cast.changes - before, 2) << "the stored session and the volume read";

    // A second cast to the same device loads at once on its session.
    cast.manager.startCast(kStream, QStringLiteral("Noon Show"), c.isHLS, device);
    ASSERT_TRUE(waitForFrames(receiver, "media LOAD", 2));
    EXPECT_EQ(lastFrame(receiver, "media LOAD").at("media").at("metadata").at("title"), "Noon Show");
    EXPECT_EQ(countOf(frameTypes(receiver), "receiver LAUNCH"), 1u);
    EXPECT_EQ(cast.sleeps.size(), 1u) << "no launch wait on a session that runs";
    cast.manager.stopCast(device.id.rawValue());
    // The stop ends before its device goes: one gone before it acknowledged the STOP is owed it.
    ASSERT_TRUE(waitUntil([&] { return cast.manager.castingTo().empty() && !cast.manager.isBusy(); }));
    EXPECT_TRUE(cast.manager.failures().empty());
  }
}

TEST_F(ChromecastManagerTest, volumeAfterACastIsTheDevicesNotTheDefault) {
  ScriptedCastReceiver receiver(testing::quietReceiver());
  const auto device = deviceOf(receiver, "living");
  const std::string key = device.id.rawValue();
  castTo(receiver, device);
  cast.manager.setVolume(0.3F, key);
  ASSERT_TRUE(waitForFrames(receiver, "receiver SET_VOLUME"));
  cast.manager.stopCast(key);
  ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().empty(); })) << "a stop forgets the volume";

  castTo(receiver, device);
  EXPECT_FLOAT_EQ(cast.manager.volumes().at(key), 0.3F);
  cast.manager.stopAll();
  ASSERT_TRUE(waitUntil([&] { return cast.manager.castingTo().empty(); }));
}

// The device reports no running application until after the second attempt: the load
// is retried after 0.6 and 1.2 s and goes out at the third attempt. The device starts
// it during the 1.2 s wait, whatever the machine's pace before.
TEST_F(ChromecastManagerTest, loadIsRetriedWhileTheDeviceReportsNoApplication) {
  auto options = testing::quietReceiver();
  options.holdLaunches = true;
  ScriptedCastReceiver receiver(options);
  const auto device = deviceOf(receiver, "slow");
  const auto started = std::chrono::steady_clock::now();
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
  ASSERT_TRUE(waitUntil([&] { return cast.sleeps.size() == 3; }));
  receiver.releaseLaunches();
  ASSERT_TRUE(waitForFrames(receiver, "media LOAD"));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2600ms) << "0.8 + 0.6 + 1.2 s of waits";
  EXPECT_EQ(cast.sleeps, (std::vector<std::chrono::milliseconds>{800ms, 600ms, 1200ms}));
  EXPECT_EQ(countOf(frameTypes(receiver), "media LOAD"), 1u) << "a refused load sends nothing";
  ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count("slow") != 0; }));
  cast.manager.stopAll();
  ASSERT_TRUE(waitUntil([&] { return cast.manager.castingTo().empty(); }));
}

// Right after the launch the device's player is not ready: it answers the first loads with
// INVALID_REQUEST / INVALID_MEDIA_SESSION_ID, and they are retried as above.
TEST_F(ChromecastManagerTest, aPlayerNotReadyYetIsGivenTheRetries) {
  auto options = testing::quietReceiver();
  options.loadsBeforeReady = 2;
  ScriptedCastReceiver receiver(options);
  cast.timeScale = 0.25;
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, deviceOf(receiver, "unready"));
  ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count("unready") != 0; }))
      << ::testing::PrintToString(frameTypes(receiver));
  EXPECT_TRUE(cast.manager.failures().empty());
  EXPECT_EQ(cast.manager.castingTo(), (std::set<std::string>{"unready"}));
  EXPECT_EQ(countOf(frameTypes(receiver), "media LOAD"), 3u);
  // The settle is there for the device's answer to the LAUNCH: at this scale it is 200 ms, long
  // next to a loopback round trip on a busy machine. Should the answer come after it all the
  // same, that first attempt, which sends no frame, takes one more step of the same series.
  const std::vector<std::chrono::milliseconds> retries{800ms, 600ms, 1200ms, 2400ms};
  EXPECT_TRUE(cast.sleeps == std::vector(retries.begin(), retries.end() - 1) || cast.sleeps == retries)
      << ::testing::PrintToString(cast.sleeps);
  cast.manager.stopAll();
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
}

// Ticked means playing: each way a device ends up not playing takes it out of the
// cast with the reason, reads no volume, and leaves the device without our application.
TEST_F(ChromecastManagerTest, aDeviceThatDoesNotPlayLeavesTheCastAndSaysWhy) {
  using Failure = ChromecastManager::Failure;
  struct Case {
    const char* what;
    std::function<void(ScriptedCastReceiver::Options&)> fault;
    Failure failure;
    const char* stopped;  // the application our STOP names; none when it is not ours to stop
    const char* running;  // what the device runs in the end
  };
  const std::vector<Case> cases{
      {"LOAD_FAILED", [](auto& o) { o.loadFailed = true; }, Failure::refused, "session-1", ""},
      {"INVALID_REQUEST", [](auto& o) { o.invalidRequest = {"LOAD"}; }, Failure::refused, "session-1", ""},
      // A player that never gets ready is one that did not start.
      {"INVALID_MEDIA_SESSION_ID throughout", [](auto& o) { o.loadsBeforeReady = 10; }, Failure::notStarted,
       "session-1", ""},
      // No answer within the 10 s command time-out.
      {"LOAD unanswered", [](auto& o) { o.neverAnswer = {"LOAD"}; }, Failure::unreachable, "session-1", ""},
      {"LAUNCH_ERROR", [](auto& o) { o.launchError = "NOT_FOUND"; }, Failure::launchRefused, nullptr, ""},
      {"another sender's application", [](auto& o) { o.takeOverAfterLoad = "233637DE"; }, Failure::takenOver, nullptr,
       "session-2"},
      {"receiver restarted", [](auto& o) { o.restartAfterLoad = true; }, Failure::ended, nullptr, ""},
      // Our application left running by an earlier run of the program (or launched by another sender):
      // the LAUNCH keeps its session, and it is ours all the same.
      {"already running, another sender's application",
       [](auto& o) {
         o.running = "CC1AD845";
         o.takeOverAfterLoad = "233637DE";
       },
       Failure::takenOver, nullptr, "session-1"},
      {"already running, receiver restarted",
       [](auto& o) {
         o.running = "CC1AD845";
         o.restartAfterLoad = true;
       },
       Failure::ended, nullptr, ""},
  };
  // The load gives up 1 s after the LAUNCH at this scale: long next to the device's answer on a
  // busy machine, so that each case ends by its own fault.
  cast.timeScale = 0.1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto options = testing::quietReceiver();
    c.fault(options);
    ScriptedCastReceiver receiver(options);
    const auto device = deviceOf(receiver, "silent");
    cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
    ASSERT_TRUE(waitUntil([&] { return cast.manager.failures().count("silent") != 0; }, 30s))
        << ::testing::PrintToString(frameTypes(receiver));
    EXPECT_EQ(cast.manager.failures().at("silent"), c.failure);
    EXPECT_TRUE(cast.manager.castingTo().empty());
    EXPECT_FALSE(cast.manager.isStarting("silent"));
    EXPECT_TRUE(cast.manager.volumes().empty()) << "no device volume for a device that does not play";

    ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }, 20s)) << "the session is closed";
    if (c.stopped != nullptr) {
      ASSERT_EQ(countOf(frameTypes(receiver), "receiver STOP"), 1u);
      EXPECT_EQ(lastFrame(receiver, "receiver STOP").at("sessionId"), c.stopped);
    } else {
      EXPECT_EQ(countOf(frameTypes(receiver), "receiver STOP"), 0u) << "nothing of ours left to stop";
    }
    EXPECT_EQ(testing::runningApp(receiver), c.running);
  }

  // The next start clears the reason, and reports that.
  ScriptedCastReceiver fine(testing::quietReceiver());
  const int before = cast.changes;
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, deviceOf(fine, "silent"));
  EXPECT_TRUE(cast.manager.failures().empty());
  EXPECT_EQ(cast.changes - before, 1);
  ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count("silent") != 0; }));
  cast.manager.stopAll();
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(fine); }));
}

// A device slow to start its application: the load's retries (5.0 s) are spent, then it
// waits for the application until 10 s after the LAUNCH and loads once it is up. One that
// comes up later still is stopped when it does, within 30 s of the LAUNCH. The device starts
// the application when the test lets it, and the wait's time is up when the test says: a busy
// machine moves neither before the other.
TEST_F(ChromecastManagerTest, aSlowLaunchPlaysWithinTenSecondsAndIsStoppedWhenLater) {
  cast.timeScale = 0.1;
  cast.holdWaits();
  auto options = testing::quietReceiver();
  options.holdLaunches = true;
  {
    ScriptedCastReceiver receiver(options);
    cast.manager.startCast(kStream, QStringLiteral("P1"), false, deviceOf(receiver, "slow"));
    ASSERT_TRUE(waitUntil([&] { return !cast.waits.empty(); })) << "the retries are spent";
    receiver.releaseLaunches();  // up before the wait's time is
    ASSERT_TRUE(waitForFrames(receiver, "media LOAD")) << ::testing::PrintToString(frameTypes(receiver));
    ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count("slow") != 0; }));
    EXPECT_TRUE(cast.manager.failures().empty());
    EXPECT_EQ(cast.sleeps, (std::vector<std::chrono::milliseconds>{800ms, 600ms, 1200ms, 2400ms}));
    EXPECT_EQ(cast.waits, (std::vector<std::chrono::milliseconds>{5000ms})) << "until 10 s after the LAUNCH";
    cast.manager.stopAll();
    ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
    EXPECT_EQ(testing::runningApp(receiver), "");
  }
  cast.sleeps.clear();
  cast.waits.clear();
  ScriptedCastReceiver receiver(options);
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, deviceOf(receiver, "slower"));
  ASSERT_TRUE(waitUntil([&] { return !cast.waits.empty(); })) << "the retries are spent";
  cast.passWaits();  // 10 s after the LAUNCH, nothing reported
  ASSERT_TRUE(waitUntil([&] { return cast.manager.failures().count("slower") != 0; }));
  EXPECT_EQ(cast.manager.failures().at("slower"), ChromecastManager::Failure::notStarted);
  EXPECT_TRUE(cast.manager.castingTo().empty());
  receiver.releaseLaunches();
  ASSERT_TRUE(waitForFrames(receiver, "receiver STOP")) << "stopped once it came up";
  EXPECT_EQ(lastFrame(receiver, "receiver STOP").at("sessionId"), "session-1");
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
  EXPECT_EQ(testing::runningApp(receiver), "");
  EXPECT_EQ(countOf(frameTypes(receiver), "media LOAD"), 0u);
  EXPECT_EQ(cast.waits, (std::vector<std::chrono::milliseconds>{5000ms, 30000ms}))
      << "the stop waits for the LAUNCH's answer, 30 s at most";
}

// A device that never answers our LAUNCH: an untick waits for the answer only as long as the
// manager's own time says the launch is watched, 30 s, then closes the session. That time is
// up when the test says.
TEST_F(ChromecastManagerTest, aStopEndsAtTheWatchsEndWhenTheLaunchIsNeverAnswered) {
  cast.holdWaits();
  auto options = testing::quietReceiver();
  options.neverAnswer = {"LAUNCH"};
  ScriptedCastReceiver receiver(options);
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, deviceOf(receiver, "mute"));
  ASSERT_TRUE(waitForFrames(receiver, "receiver LAUNCH"));
  ASSERT_TRUE(waitUntil([&] { return cast.manager.castingTo().count("mute") != 0; }));
  cast.manager.stopCast("mute");
  ASSERT_TRUE(waitUntil([&] { return !cast.waits.empty(); })) << "the stop waits for the answer";
  EXPECT_EQ(cast.waits, (std::vector<std::chrono::milliseconds>{30000ms}));
  EXPECT_FALSE(testing::connectionClosed(receiver)) << "the session stays while the answer may come";

  cast.passWaits();
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver) && !cast.manager.isBusy(); }))
      << "closed at the watch's end, not at the LAUNCH's own reply time-out";
  EXPECT_EQ(countOf(frameTypes(receiver), "receiver STOP"), 0u) << "nothing of ours was reported";
  EXPECT_EQ(testing::runningApp(receiver), "");
  EXPECT_TRUE(cast.manager.castingTo().empty());
  EXPECT_TRUE(cast.manager.failures().empty());
}

// A tick while the given-up launch is still watched does not wait out the watch: the new
// session's LAUNCH finds that launch, takes its application as ours and plays. The device
// starts the application only once the new LAUNCH is out, past the 10 s bound, however
// slow the machine.
TEST_F(ChromecastManagerTest, aTickDuringTheWatchForALateLaunchTakesThatLaunchOver) {
  cast.timeScale = 0.1;
  cast.holdWaits();
  auto options = testing::quietReceiver();
  options.holdLaunches = true;
  ScriptedCastReceiver receiver(options);
  const auto device = deviceOf(receiver, "late");
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
  ASSERT_TRUE(waitUntil([&] { return !cast.waits.empty(); })) << "the retries are spent";
  cast.passWaits();  // 10 s after the LAUNCH, nothing reported
  ASSERT_TRUE(waitUntil([&] { return cast.manager.failures().count("late") != 0; }));
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
  ASSERT_TRUE(waitForFrames(receiver, "receiver LAUNCH", 2)) << "not after the watch";
  receiver.releaseLaunches();
  ASSERT_TRUE(waitForFrames(receiver, "media LOAD")) << ::testing::PrintToString(frameTypes(receiver));
  ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count("late") != 0; }));
  EXPECT_EQ(cast.manager.castingTo(), (std::set<std::string>{"late"}));
  EXPECT_EQ(countOf(frameTypes(receiver), "receiver STOP"), 0u);
  EXPECT_EQ(testing::runningApp(receiver), "session-1") << "one application, kept by the second LAUNCH";

  cast.manager.stopAll();
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
  EXPECT_EQ(lastFrame(receiver, "receiver STOP").at("sessionId"), "session-1");
  EXPECT_EQ(testing::runningApp(receiver), "");
}

// A LAUNCH the device refuses ends the cast at its answer: no load retries, no wait for an
// application that will not come, the session closed at once, and a new tick starts at once.
TEST_F(ChromecastManagerTest, aRefusedLaunchEndsTheCastAtOnce) {
  auto options = testing::quietReceiver();
  options.launchError = "NOT_FOUND";
  ScriptedCastReceiver receiver(options);
  const auto device = deviceOf(receiver, "refusing");
  std::size_t sleepsAtFailure = 99;
  cast.manager.onChange = [&] {
    if (sleepsAtFailure == 99 && cast.manager.failures().count("refusing") != 0) sleepsAtFailure = cast.sleeps.size();
  };
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
  ASSERT_TRUE(waitUntil([&] { return cast.manager.failures().count("refusing") != 0; }));
  EXPECT_EQ(cast.manager.failures().at("refusing"), ChromecastManager::Failure::launchRefused);
  EXPECT_LE(sleepsAtFailure, 1u) << "before any load retry";
  EXPECT_TRUE(cast.manager.castingTo().empty());
  EXPECT_FALSE(cast.manager.isStarting("refusing"));
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
  EXPECT_TRUE(cast.waits.empty()) << "no wait for an application";

  cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
  ASSERT_TRUE(waitForFrames(receiver, "receiver LAUNCH", 2)) << "a new tick starts at once";
  ASSERT_TRUE(waitUntil([&] { return cast.manager.failures().count("refusing") != 0; }));
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
}

// Our application still runs from an earlier run of the program: the LAUNCH keeps its
// session, our stream goes into it, and an untick stops it by that session. A tick during
// that stop starts again right after it.
TEST_F(ChromecastManagerTest, aDefaultReceiverAlreadyRunningIsOursToLoadAndStop) {
  auto options = testing::quietReceiver();
  options.running = "CC1AD845";
  ScriptedCastReceiver receiver(options);
  const auto device = deviceOf(receiver, "running");
  castTo(receiver, device);
  EXPECT_EQ(testing::runningApp(receiver), "session-0") << "the LAUNCH kept the running application";

  cast.manager.stopCast("running");
  cast.manager.startCast(kStream, QStringLiteral("Again"), false, device);
  ASSERT_TRUE(waitForFrames(receiver, "receiver STOP"));
  EXPECT_EQ(lastFrame(receiver, "receiver STOP").at("sessionId"), "session-0");
  ASSERT_TRUE(waitForFrames(receiver, "media LOAD", 2));
  ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count("running") != 0; }));
  EXPECT_TRUE(cast.waits.empty()) << "the stop did not wait for the application to show";
  EXPECT_EQ(testing::runningApp(receiver), "session-1");

  cast.manager.stopAll();
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
  EXPECT_EQ(testing::runningApp(receiver), "");
}

// The untick comes while the device is still starting our application: STOP waits
// for it, names it, and the device ends with nothing of ours running, never given a
// LOAD. The untick watches the launch as long as a load that gave up on it does, 30 s
// after the LAUNCH.
TEST_F(ChromecastManagerTest, aStopWhileTheLaunchIsOutStopsOurApplicationOnceItIsUp) {
  struct Case {
    const char* what;
    double timeScale;
    bool untickWhileTheLoadWaits;  // its retries spent, for the application
  };
  // The device takes 1.5 s, and never less than until the untick: at a tenth of the manager's
  // time that is 15 s, past the 10 s a load waits. While the load waits, the application that
  // comes up is the stop's alone, even from a device slow to answer the STOP.
  for (const Case& c : {Case{"1.5 s", 1.0, false}, Case{"15 s", 0.1, false},
                        Case{"while the load waits for the application", 0.1, true}}) {
    SCOPED_TRACE(c.what);
    cast.timeScale = c.timeScale;
    // The stop's 30 s are up only when the test says: the device's answer comes within them.
    cast.holdWaits();
    cast.waits.clear();
    auto options = testing::quietReceiver();
    options.launchDelayMilliseconds = 1500;
    options.holdLaunches = true;
    if (c.untickWhileTheLoadWaits) options.answerDelayMilliseconds = 200;
    ScriptedCastReceiver receiver(options);
    const auto device = deviceOf(receiver, "starting");
    cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
    ASSERT_TRUE(waitForFrames(receiver, "receiver LAUNCH"));
    ASSERT_TRUE(waitUntil([&] { return cast.manager.castingTo().count("starting") != 0; }));
    if (c.untickWhileTheLoadWaits) {
      ASSERT_TRUE(waitUntil([&] { return !cast.waits.empty(); })) << "the retries are spent";
    }
    cast.manager.stopCast("starting");
    EXPECT_TRUE(cast.manager.castingTo().empty()) << "unticked at once";
    EXPECT_TRUE(cast.manager.failures().empty()) << "the listener's own stop needs no reason";
    receiver.releaseLaunches();

    ASSERT_TRUE(waitForFrames(receiver, "receiver STOP", 1, 20s));
    EXPECT_EQ(lastFrame(receiver, "receiver STOP").at("sessionId"), "session-1");
    ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
    EXPECT_EQ(testing::runningApp(receiver), "");
    EXPECT_EQ(countOf(frameTypes(receiver), "media LOAD"), 0u);
    ASSERT_TRUE(waitUntil([&] { return !cast.manager.isBusy(); }));
  }
}

// Untick, tick, untick while the device is still starting our application: the tick in
// between lets go of nothing, and the last untick still stops the application once it is up,
// whether it comes at once or while the tick's new session connects.
TEST_F(ChromecastManagerTest, anUntickAfterATickDuringTheStopsWaitStillStopsTheLaunch) {
  struct Case {
    const char* what;
    bool untickWhileConnecting;
  };
  for (const Case& c : {Case{"at once", false}, Case{"while the new session connects", true}}) {
    SCOPED_TRACE(c.what);
    auto options = testing::quietReceiver();
    options.launchDelayMilliseconds = 1500;
    options.holdLaunches = true;  // until the last untick
    ScriptedCastReceiver receiver(options);
    const auto device = deviceOf(receiver, "flicker");
    cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
    ASSERT_TRUE(waitForFrames(receiver, "receiver LAUNCH"));
    ASSERT_TRUE(waitUntil([&] { return cast.manager.castingTo().count("flicker") != 0; }));
    cast.manager.stopCast("flicker");
    cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
    if (c.untickWhileConnecting) {
      ASSERT_TRUE(waitForFrames(receiver, "connection CONNECT", 2));
    }
    cast.manager.stopCast("flicker");
    receiver.releaseLaunches();

    ASSERT_TRUE(waitForFrames(receiver, "receiver STOP", 1, 20s)) << ::testing::PrintToString(frameTypes(receiver));
    EXPECT_EQ(lastFrame(receiver, "receiver STOP").at("sessionId"), "session-1");
    ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }, 20s));
    EXPECT_EQ(testing::runningApp(receiver), "");
    EXPECT_TRUE(cast.manager.castingTo().empty());
    EXPECT_FALSE(cast.manager.isStarting("flicker"));
    EXPECT_TRUE(cast.manager.failures().empty());
    ASSERT_TRUE(waitUntil([&] { return !cast.manager.isBusy(); }, 20s));
  }
}

// Ticks and unticks while the device is still starting our application. A device that
// handles each LAUNCH in turn answers a second LAUNCH of an application still starting only
// after the first, by when a stop may have ended that one: the second then starts a new
// session. Whatever the order, once the device has answered every LAUNCH it runs nothing of
// ours, and each application it started for our LAUNCHes was stopped by its session id.
TEST_F(ChromecastManagerTest, ticksAndUnticksDuringASlowLaunchLeaveNothingOfOursRunning) {
  const std::string key = "ticks";
  struct Case {
    const char* what;
    bool inTurn;
    double timeScale;
    bool held;  // the launches until the test releases them, and the load's wait until the test passes it
    std::function<void(ScriptedCastReceiver&, const beamwright::CastDeviceDescriptor&)> clicks;
    std::chrono::milliseconds stopLag{0};  // each STOP's sender resumes that late (a busy machine)
    int launchMilliseconds = 1500;         // from a LAUNCH's arrival to its answer, at the soonest
    int runs = 1;                          // a race the timing decides: tried that often
    bool answersEverySender = false;       // each LAUNCH is answered to every sender, with its requestId
  };
  const auto tick = [this](const beamwright::CastDeviceDescriptor& device) {
    cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
  };
  const auto untick = [this, key] { cast.manager.stopCast(key); };
  const auto launches = [](const ScriptedCastReceiver& receiver, std::size_t count) {
    ASSERT_TRUE(waitForFrames(receiver, "receiver LAUNCH", count)) << ::testing::PrintToString(frameTypes(receiver));
  };
  const auto tickUntickTick = [=](ScriptedCastReceiver& receiver, const beamwright::CastDeviceDescriptor& device) {
    tick(device);
    launches(receiver, 1);
    untick();
    tick(device);
  };
  const auto untickAfterTheSecondLaunch = [=](ScriptedCastReceiver& receiver,
                                              const beamwright::CastDeviceDescriptor& device) {
    tickUntickTick(receiver, device);
    launches(receiver, 2);
    untick();
  };
  const auto rapidTicks = [=](ScriptedCastReceiver&, const beamwright::CastDeviceDescriptor& device) {
    auto next = std::chrono::steady_clock::now();
    for (int click = 0; click < 20; ++click) {
      click % 2 == 0 ? tick(device) : untick();
      next += 100ms;
      waitUntil([&] { return std::chrono::steady_clock::now() >= next; }, 1s);
    }
  };
  const std::vector<Case> cases{
      {"an untick while the launch starts", true, 1.0, false,
       [=](ScriptedCastReceiver& receiver, const beamwright::CastDeviceDescriptor& device) {
         tick(device);
         launches(receiver, 1);
         untick();
       }},
      {"untick, tick, untick before the second LAUNCH", true, 1.0, false,
       [=](ScriptedCastReceiver& receiver, const beamwright::CastDeviceDescriptor& device) {
         tickUntickTick(receiver, device);
         untick();
       }},
      {"untick, tick, untick after the second LAUNCH", true, 1.0, false, untickAfterTheSecondLaunch},
      {"untick, tick, untick after the second LAUNCH, both answered at once", false, 1.0, false,
       untickAfterTheSecondLaunch},
      // The STOP of the first LAUNCH's application lets the second start a new one, whose answer
      // comes while the stop is still busy with that STOP.
      {"untick, tick, untick after the second LAUNCH, STOPs slow to finish", true, 1.0, false,
       untickAfterTheSecondLaunch, 1500ms},
      {"20 clicks 100 ms apart", true, 1.0, false, rapidTicks},
      {"20 clicks 100 ms apart, LAUNCHes answered at once", false, 1.0, false, rapidTicks},
      // Answers come while the clicks go on: each stop STOPs what it learns, then a tick takes its
      // launches over, and the next stop must not STOP those again.
      {"20 clicks 100 ms apart, 1 s LAUNCHes", true, 1.0, false, rapidTicks, 0ms, 1000, 3},
      // Every answer comes after the clicks, the last one to the session that took all others over.
      {"20 clicks 100 ms apart, 3 s LAUNCHes", true, 1.0, false, rapidTicks, 0ms, 3000, 3},
      // Every session numbers its LAUNCH alike: the first answer, sent to all, is none of the others'.
      {"20 clicks 100 ms apart, 3 s LAUNCHes, answers sent to every sender", true, 1.0, false, rapidTicks, 0ms, 3000, 1,
       true},
      // Launches as slow as a busy device's, answers sent to every sender: an untick before either
      // LAUNCH is answered, and one 0.7 s into a 12 s LAUNCH.
      {"untick, tick, untick after the second LAUNCH, 5 s LAUNCHes", true, 1.0, false, untickAfterTheSecondLaunch, 0ms,
       5000, 1, true},
      {"an untick 0.7 s into a 12 s LAUNCH", true, 1.0, false,
       [=](ScriptedCastReceiver& receiver, const beamwright::CastDeviceDescriptor& device) {
         tick(device);
         launches(receiver, 1);
         const auto until = std::chrono::steady_clock::now() + 700ms;
         waitUntil([&] { return std::chrono::steady_clock::now() >= until; }, 2s);
         untick();
       },
       0ms, 12000, 1, true},
      // The load gives up at 10 s, a re-tick plays on the application once it is up, an untick
      // ends it before the re-tick's LAUNCH is answered, and that LAUNCH starts another. The
      // launches are held until the re-tick's LAUNCH is out, and the load's wait until then.
      {"a launch given up on, re-ticked, played and unticked", true, 0.1, true,
       [=, this](ScriptedCastReceiver& receiver, const beamwright::CastDeviceDescriptor& device) {
         tick(device);
         ASSERT_TRUE(waitUntil([&] { return !cast.waits.empty(); })) << "the retries are spent";
         cast.passWaits();
         ASSERT_TRUE(waitUntil([&] { return cast.manager.failures().count(key) != 0; }));
         tick(device);
         launches(receiver, 2);
         receiver.releaseLaunches();
         ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count(key) != 0; }))
             << ::testing::PrintToString(frameTypes(receiver));
         untick();
       }},
  };
  for (const Case& c : cases) {
    for (int run = 1; run <= c.runs; ++run) {
      SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(run));
      cast.timeScale = c.timeScale;
      cast.stopLag = c.stopLag;
      cast.waits.clear();
      auto options = testing::quietReceiver();
      options.launchDelayMilliseconds = c.launchMilliseconds;
      options.launchesInTurn = c.inTurn;
      options.answersEverySender = c.answersEverySender;
      options.holdLaunches = c.held;
      if (c.held) cast.holdWaits();
      ScriptedCastReceiver receiver(options);
      const auto device = deviceOf(receiver, key);
      c.clicks(receiver, device);
      if (::testing::Test::HasFatalFailure()) return;

      // Every LAUNCH answered by the device (also one whose sender has gone: what it starts then runs
      // on unseen), every connection closed, and the manager done.
      ASSERT_TRUE(waitUntil(
          [&] {
            return testing::launchesAnswered(receiver) == countOf(frameTypes(receiver), "receiver LAUNCH") &&
                   testing::allConnectionsClosed(receiver) && !cast.manager.isBusy();
          },
          30s))
          << testing::wireLog(receiver);
      EXPECT_EQ(testing::runningApp(receiver), "") << "an application of ours runs on with no sender\n"
                                                   << testing::wireLog(receiver);
      // Each application the device started for our LAUNCHes, and only those, by its session id.
      const auto started = testing::startedApps(receiver);
      const auto stops = testing::stoppedSessions(receiver);
      const std::set<std::string> stopped(stops.begin(), stops.end());
      EXPECT_EQ(stopped, started);
      EXPECT_EQ(stops.size(), stopped.size()) << "an application STOPped more than once\n"
                                              << testing::wireLog(receiver);
      EXPECT_TRUE(cast.manager.castingTo().empty());
      EXPECT_FALSE(cast.manager.isStarting(key));
      EXPECT_TRUE(cast.manager.failures().empty());
    }
  }
}

// Another sender on the device, numbering its requests from 1 as a phone does, asks while our
// first LAUNCH waits (or just before it, its application then up while our load first tries, or
// once we play): its GET_STATUS, its LAUNCH of another application or of the default media
// receiver, each between GET_STATUS 1 and 3. The device answers every sender with the
// requester's id.
class SecondSenderTest : public ChromecastManagerTest {
 protected:
  static constexpr const char* getStatus = R"({"type":"GET_STATUS"})";
  static constexpr const char* launchOther = R"({"type":"LAUNCH","appId":"233637DE"})";
  static constexpr const char* launchDefault = R"({"type":"LAUNCH","appId":"CC1AD845"})";
  enum class When { beforeOurLaunch, whileOurLaunchWaits, onceWePlay };
  using Ids = std::set<std::string>;
  struct Case {
    const char* what;
    const char* theirs;  // their request numbered 2
    When when;
    bool untick;             // while our LAUNCH waits
    const char* loadedInto;  // the only transport our LOADs go to; none when unticked
    // What our STOPs name; absent: every default media receiver the device started.
    std::optional<std::set<std::string>> stopped;
    const char* running;  // what the device runs in the end
    std::optional<ChromecastManager::Failure> failure;
  };

  // Our first session of the process comes first: before, it numbered its requests from 1 too.
  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      runCase(c);
      if (HasFatalFailure()) return;
    }
  }

 private:
  void runCase(const Case& c) {
    using enum When;
    const std::string key = "shared";
    auto options = testing::quietReceiver();
    options.launchesInTurn = true;
    options.answersEverySender = true;
    options.holdLaunches = true;  // until both senders have asked
    options.launchDelayMilliseconds = 500;
    ScriptedCastReceiver receiver(options);
    const auto device = deviceOf(receiver, key);
    cast.sleeps.clear();
    std::optional<ScriptedCastSender> phone;
    const bool theyLaunch = std::string(c.theirs) != getStatus;
    const auto phoneAsks = [&] {
      phone.emplace(receiver.port());
      std::int64_t id = 1;
      for (const char* request : {getStatus, c.theirs, getStatus}) {
        auto payload = boost::json::parse(request).as_object();
        payload["requestId"] = id++;
        phone->send(payload);
      }
      // Its GET_STATUS 3, answered at once, comes after everything it asked reached the device.
      ASSERT_TRUE(waitUntil([&] {
        const auto messages = phone->received();
        return std::any_of(messages.begin(), messages.end(), [](const auto& message) {
          return message.json.is_object() && message.json.as_object().if_contains("requestId") &&
                 message.json.at("requestId") == 3;
        });
      })) << testing::wireLog(receiver);
    };
    if (c.when == beforeOurLaunch) phoneAsks();
    if (HasFatalFailure()) return;
    cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
    ASSERT_TRUE(waitForFrames(receiver, "receiver LAUNCH", c.when == beforeOurLaunch && theyLaunch ? 2 : 1));
    if (c.when == whileOurLaunchWaits) phoneAsks();
    if (HasFatalFailure()) return;
    if (c.untick) cast.manager.stopCast(key);
    if (c.when == beforeOurLaunch && theyLaunch && !c.untick) {
      // Theirs comes up alone first, and stays while our load makes its first attempt.
      receiver.releaseOneLaunch();
      ASSERT_TRUE(waitUntil([&] {
        return cast.sleeps.size() >= 2 || countOf(frameTypes(receiver), "media LOAD") != 0;
      })) << testing::wireLog(receiver);
    }
    receiver.releaseLaunches();
    if (c.when == onceWePlay) {
      ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count(key) != 0; })) << testing::wireLog(receiver);
      phoneAsks();
      if (HasFatalFailure()) return;
    }

    ASSERT_TRUE(waitUntil(
        [&] {
          return testing::launchesAnswered(receiver) == countOf(frameTypes(receiver), "receiver LAUNCH") &&
                 (c.untick ||
                  (c.failure ? cast.manager.failures().count(key) != 0 : cast.manager.volumes().count(key) != 0));
        },
        20s))
        << testing::wireLog(receiver);
    const bool played = cast.manager.volumes().count(key) != 0;
    EXPECT_EQ(played, !c.untick && !c.failure);
    const auto failure =
        cast.manager.failures().count(key) != 0 ? std::optional(cast.manager.failures().at(key)) : std::nullopt;
    EXPECT_EQ(failure, c.failure);
    cast.manager.stopAll();
    phone.reset();
    ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver) && !cast.manager.isBusy(); }, 40s))
        << testing::wireLog(receiver);

    std::set<std::string> loadedInto;
    std::set<std::string> stopped;
    for (const auto& frame : receiver.receivedFrames()) {
      const auto* type = frame.json.is_object() ? frame.json.as_object().if_contains("type") : nullptr;
      if (type == nullptr) continue;
      if (frame.namespace_ == "urn:x-cast:com.google.cast.media" && *type == "LOAD") {
        loadedInto.insert(frame.destinationID);
      }
      if (frame.namespace_ == "urn:x-cast:com.google.cast.receiver" && *type == "STOP") {
        stopped.insert(std::string(frame.json.at("sessionId").as_string()));
      }
    }
    EXPECT_EQ(loadedInto, c.loadedInto ? std::set<std::string>{c.loadedInto} : std::set<std::string>{})
        << testing::wireLog(receiver);
    EXPECT_EQ(stopped, c.stopped.value_or(testing::startedApps(receiver, "CC1AD845"))) << testing::wireLog(receiver);
    EXPECT_EQ(testing::runningApp(receiver), c.running) << testing::wireLog(receiver);
    EXPECT_EQ(theyLaunch, countOf(frameTypes(receiver), "receiver LAUNCH") == 2);
  }
};

// While we cast, none of its answers passes for ours: our LOAD goes only into the application our
// LAUNCH started or kept (a default media receiver that came up first is ours, as one already
// running always is), and the application it launches in place of ours ends our cast and runs on.
TEST_F(SecondSenderTest, itsAnswersNeverPassForOursWhileWeCast) {
  using enum When;
  run({
      {"LAUNCH of its application", launchOther, beforeOurLaunch, false, "web-2", Ids{"session-2"}, "", std::nullopt},
      {"GET_STATUS", getStatus, whileOurLaunchWaits, false, "web-1", Ids{"session-1"}, "", std::nullopt},
      {"LAUNCH of the default media receiver", launchDefault, beforeOurLaunch, false, "web-1", Ids{"session-1"}, "",
       std::nullopt},
      {"LAUNCH of its application in place of ours", launchOther, onceWePlay, false, "web-1", Ids{}, "session-2",
       ChromecastManager::Failure::takenOver},
  });
}

// An untick before our application is up still STOPs it once it is: no answer of the other sender
// ends the wait for ours, and its own application is left alone.
TEST_F(SecondSenderTest, anUntickBeforeOurApplicationIsUpStillStopsItAndOnlyIt) {
  using enum When;
  run({
      {"GET_STATUS", getStatus, whileOurLaunchWaits, true, nullptr, Ids{"session-1"}, "", std::nullopt},
      {"LAUNCH of its application", launchOther, beforeOurLaunch, true, nullptr, Ids{"session-2"}, "", std::nullopt},
      // Ours as it came up: its STOP goes at once, and our LAUNCH, in its turn, keeps it or, once it
      // is stopped, starts another, which is STOPped too.
      {"LAUNCH of the default media receiver", launchDefault, beforeOurLaunch, true, nullptr, std::nullopt, "",
       std::nullopt},
  });
}

// A STOP that cannot be sent (the channel dropped under it) does not count as sent: the stop
// sends it again, or, when a tick took the stop's launches over first, the next untick does.
// Either way the device ends with nothing of ours running, each application STOPped once.
TEST_F(ChromecastManagerTest, aStopThatCouldNotBeSentIsSentAgain) {
  const std::string key = "unsent";
  const auto untick = [&] { cast.manager.stopCast(key); };
  const auto tick = [&](const beamwright::CastDeviceDescriptor& device) {
    cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
  };
  {
    SCOPED_TRACE("the untick of a cast that plays");
    ScriptedCastReceiver receiver(testing::quietReceiver());
    const auto device = deviceOf(receiver, key);
    cast.unsentStops = 1;
    castTo(receiver, device);
    cast.unsentStops = 0;
    untick();
    ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver) && !cast.manager.isBusy(); }, 20s));
    EXPECT_EQ(cast.stopsNotSent->load(), 1);
    EXPECT_EQ(countOf(frameTypes(receiver), "receiver STOP"), 1u) << testing::wireLog(receiver);
    EXPECT_EQ(testing::runningApp(receiver), "") << testing::wireLog(receiver);
  }
  SCOPED_TRACE("untick, tick, untick, tick, untick: a STOP fails while a LAUNCH is still out");
  *cast.stopsNotSent = 0;
  auto options = testing::quietReceiver();
  options.launchesInTurn = true;
  options.holdLaunches = true;
  ScriptedCastReceiver receiver(options);
  const auto device = deviceOf(receiver, key);
  tick(device);
  ASSERT_TRUE(waitForFrames(receiver, "receiver LAUNCH", 1));
  untick();
  cast.unsentStops = 1;  // the next session's first STOP
  tick(device);
  ASSERT_TRUE(waitForFrames(receiver, "receiver LAUNCH", 2));
  cast.unsentStops = 0;
  untick();
  // The first LAUNCH alone is answered: the second stop learns its application while its own
  // LAUNCH is still out, and its STOP of it cannot be sent.
  receiver.releaseOneLaunch();
  ASSERT_TRUE(waitUntil([&] { return cast.stopsNotSent->load() == 1; }, 20s)) << testing::wireLog(receiver);
  tick(device);
  ASSERT_TRUE(waitForFrames(receiver, "receiver LAUNCH", 3));
  untick();
  receiver.releaseLaunches();
  ASSERT_TRUE(waitUntil(
      [&] {
        return testing::launchesAnswered(receiver) == 3 && testing::allConnectionsClosed(receiver) &&
               !cast.manager.isBusy();
      },
      30s))
      << testing::wireLog(receiver);
  EXPECT_EQ(testing::runningApp(receiver), "") << "an application of ours runs on with no sender\n"
                                               << testing::wireLog(receiver);
  const auto started = testing::startedApps(receiver);
  const auto stopped = testing::stoppedSessions(receiver);
  EXPECT_EQ(std::set<std::string>(stopped.begin(), stopped.end()), started) << testing::wireLog(receiver);
  EXPECT_EQ(stopped.size(), started.size()) << "an application STOPped more than once\n" << testing::wireLog(receiver);
}

// The device's Cast service goes while we cast (every connection ends, the next ones are refused)
// and the listener unticks: the STOP cannot go out. A second later the stop reconnects once; when
// that fails the device is gone for it, and the stop ends there, not at its 30 s bound (which the
// test never lets pass), saying the device could not be reached: our application may run on there.
// The STOP is owed to the device from then on: the next visit that finds it back (once its pause
// has passed, or at once when discovery reports the device) STOPs our application, and the row's
// mark goes. Nothing else ends what is owed: not a tick meanwhile, which cannot reach the device
// either and says so for itself, nor visits past the paced ones, which go on every laterDelay, nor
// the device leaving the list (found again, its row says it did not answer). A device back by the
// untick gets the STOP once the session is connected again (by the stop or by the session's own
// recovery), and our application ends.
TEST_F(ChromecastManagerTest, aStopToADeviceThatWentAwayIsOwedUntilTheDeviceIsBack) {
  enum class Then { staysAway, tickedAgain, backByAVisit, foundAgain, foundElsewhere, pastThePacedVisits };
  struct Case {
    const char* what;
    bool back;  // by the untick
    Then then;
  };
  const auto pauses = [&] {
    return std::count(cast.sleeps.begin(), cast.sleeps.end(), CastStopSequence::stopRetryDelay);
  };
  const auto laterVisits = [&] {
    return std::count(cast.waits.begin(), cast.waits.end(), std::chrono::milliseconds(CastOwedStops::laterDelay));
  };
  // The next case's device takes its place in the list.
  const auto forget = [&] {
    cast.lost("away");
    ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().empty(); }));
  };
  const auto marked = [&] {
    const auto mark = cast.manager.failures().find("away");
    return mark != cast.manager.failures().end() && mark->second == ChromecastManager::Failure::unreachable;
  };
  startDiscovery();
  for (const Case& c : {Case{"gone", false, Then::staysAway}, Case{"gone, ticked again", false, Then::tickedAgain},
                        Case{"gone, back by the next visit", false, Then::backByAVisit},
                        Case{"gone, found again", false, Then::foundAgain},
                        Case{"gone, found again at another address", false, Then::foundElsewhere},
                        Case{"gone past the paced visits, then found again", false, Then::pastThePacedVisits},
                        Case{"back", true, Then::staysAway}}) {
    SCOPED_TRACE(c.what);
    cast.holdWaits();
    cast.sleeps.clear();
    cast.waits.clear();
    ScriptedCastReceiver receiver(testing::quietReceiver());
    const auto device = deviceOf(receiver, "away");
    cast.found(device);
    ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 1; }));
    castTo(receiver, device);
    receiver.goAway();
    ASSERT_TRUE(waitUntil([&] { return testing::logged(receiver, "refused"); }))
        << "the session's own reconnect failed";
    if (c.back) {
      receiver.comeBack();
      ASSERT_TRUE(waitUntil([&] { return testing::logged(receiver, "back"); }));
    }
    cast.manager.stopCast("away");
    const int changesAtUntick = cast.changes;
    if (!c.back) {
      ASSERT_TRUE(waitUntil([&] { return pauses() != 0; })) << "the STOP could not go out";
      if (c.then == Then::tickedAgain) cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
    }
    // The stop is over once the manager has let go; the device has read what we wrote once it closed.
    ASSERT_TRUE(waitUntil(
        [&] {
          return testing::allConnectionsClosed(receiver) && !cast.manager.isBusy() && !cast.manager.isStarting("away");
        },
        20s))
        << testing::wireLog(receiver);
    EXPECT_TRUE(cast.manager.castingTo().empty());
    if (c.back) {
      EXPECT_EQ(countOf(frameTypes(receiver), "receiver STOP"), 1u) << testing::wireLog(receiver);
      EXPECT_EQ(testing::runningApp(receiver), "") << testing::wireLog(receiver);
      EXPECT_TRUE(cast.manager.failures().empty());
      EXPECT_FALSE(cast.manager.owesStop("away"));
      forget();
      continue;
    }
    EXPECT_TRUE(marked()) << "the row says nothing of the device gone";
    EXPECT_GT(cast.changes, changesAtUntick) << "the row was not told";
    EXPECT_EQ(testing::runningApp(receiver), "session-1") << "nothing reaches the device to stop it";
    EXPECT_TRUE(cast.manager.owesStop("away")) << "what is owed to the device was dropped";
    if (c.then == Then::pastThePacedVisits) {
      // Each visit the test lets come finds the device refusing, until the later visits go on.
      std::size_t passed = 0;
      ASSERT_TRUE(waitUntil(
          [&] {
            if (laterVisits() >= 2) return true;
            if (cast.waits.size() > passed && !cast.manager.isBusy()) {
              passed = cast.waits.size();
              cast.passWaits();
            }
            return false;
          },
          60s))
          << "the visits ended after " << cast.waits.size() << " pauses";
      EXPECT_TRUE(cast.manager.owesStop("away"));
      EXPECT_TRUE(marked()) << "the mark went with the visits";
      forget();
      EXPECT_EQ(cast.manager.failures().count("away"), 0u) << "a line for a device no longer listed";
      cast.found(device);
      ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 1 && !cast.manager.isBusy(); }));
      EXPECT_TRUE(marked()) << "the device found again while it is owed a stop has a plain row";
      EXPECT_TRUE(cast.manager.owesStop("away"));
    }
    if (c.then == Then::staysAway) {
      forget();
      continue;
    }
    if (c.then == Then::foundElsewhere) {
      // Back with another address, running an application of another sender: the visit goes
      // there, finds nothing of ours, and the mark goes.
      auto options = testing::quietReceiver();
      options.running = beamwright::CastAppID::defaultMediaReceiver().rawValue();
      ScriptedCastReceiver movedTo(options);
      cast.found(deviceOf(movedTo, "away"));
      ASSERT_TRUE(waitUntil(
          [&] { return cast.manager.failures().empty() && !cast.manager.owesStop("away") && !cast.manager.isBusy(); },
          20s))
          << "the visit went where the device was, not where it is\n"
          << testing::wireLog(movedTo);
      EXPECT_EQ(countOf(frameTypes(movedTo), "receiver STOP"), 0u) << testing::wireLog(movedTo);
      EXPECT_EQ(testing::runningApp(movedTo), "session-0");
      forget();
      continue;
    }
    receiver.comeBack();
    ASSERT_TRUE(waitUntil([&] { return testing::logged(receiver, "back"); }));
    if (c.then == Then::foundAgain || c.then == Then::pastThePacedVisits) {
      cast.found(device);
    } else {
      cast.passWaits();
    }
    ASSERT_TRUE(waitUntil(
        [&] { return cast.manager.failures().empty() && !cast.manager.owesStop("away") && !cast.manager.isBusy(); },
        20s))
        << "the device answers again, and its row still says it did not\n"
        << testing::wireLog(receiver);
    // Settled once the device's TCP has the STOP: the receiver acts on it when it reads it.
    ASSERT_TRUE(waitUntil([&] { return testing::runningApp(receiver).empty(); }, 20s)) << testing::wireLog(receiver);
    EXPECT_EQ(countOf(frameTypes(receiver), "receiver STOP"), 1u) << testing::wireLog(receiver);
    forget();
  }
}

// The device takes another address while we cast (a router restart, a new lease): the session's
// connection ends, its own reconnects go to the address it knew and are refused there, and
// discovery reports the device at its new address. Then the listener unticks. The untick's own
// attempt goes where discovery last found the device and STOPs our application there; a device
// not answering there either is owed the stop, and every visit goes there too, never to the
// address the session knew.
TEST_F(ChromecastManagerTest, aDeviceThatMovedIsStoppedWhereDiscoveryLastFoundIt) {
  const std::string key = "moved";
  struct Case {
    const char* what;
    bool awayThere;  // its Cast service refuses at the new address too at the untick, and comes back later
  };
  const auto marked = [&] { return cast.manager.failures().count(key) != 0; };
  startDiscovery();
  for (const Case& c : {Case{"found at its new address, reached there", false},
                        Case{"found at its new address, not reached there until later", true}}) {
    SCOPED_TRACE(c.what);
    cast.holdWaits();
    ScriptedCastReceiver receiver(testing::quietReceiver());
    const auto device = deviceOf(receiver, key);
    cast.found(device);
    ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 1; }));
    castTo(receiver, device);
    const int oldPort = receiver.port();
    const int newPort = receiver.moveTo("127.0.0.61");
    ASSERT_TRUE(waitUntil([&] {
      const auto entries = receiver.entries();
      return std::any_of(entries.begin(), entries.end(),
                         [&](const auto& entry) { return entry.event == "refused" && entry.port == oldPort; });
    })) << "the session's own reconnect to the address it knew";
    auto moved = device;
    moved.host = "127.0.0.61";
    moved.port = newPort;
    cast.found(moved);
    ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().front().port == newPort; }));
    if (c.awayThere) receiver.goAway();
    // Connections to each of its addresses from here on: the session's own reconnects may still
    // go to the old one until the stop closes it, the stop's attempt and the visits only later.
    const auto connectionsTo = [&](int port, std::size_t from) {
      const auto entries = receiver.entries();
      return std::count_if(entries.begin() + static_cast<std::ptrdiff_t>(std::min(from, entries.size())), entries.end(),
                           [&](const auto& entry) {
                             return (entry.event == "connected" || entry.event == "refused") && entry.port == port;
                           });
    };
    const auto untick = receiver.entries().size();
    cast.manager.stopCast(key);
    ASSERT_TRUE(waitUntil([&] { return !cast.manager.isBusy() && (marked() || !cast.manager.owesStop(key)); }, 30s))
        << testing::wireLog(receiver);
    const auto afterTheStop = receiver.entries().size();
    if (c.awayThere) {
      EXPECT_TRUE(marked()) << "the device did not answer at either address";
      EXPECT_TRUE(cast.manager.owesStop(key));
      EXPECT_GE(connectionsTo(newPort, untick), 1) << "the untick's attempt went where the session had been";
      receiver.comeBack();
      ASSERT_TRUE(waitUntil([&] { return testing::logged(receiver, "back"); }));
      // Each visit the test lets come, until the device answers one.
      std::size_t passed = 0;
      ASSERT_TRUE(waitUntil(
          [&] {
            if (!cast.manager.owesStop(key) && !cast.manager.isBusy()) return true;
            if (cast.waits.size() > passed && !cast.manager.isBusy()) {
              passed = cast.waits.size();
              cast.passWaits();
            }
            return false;
          },
          30s))
          << "the visits went to the address the session knew: " << connectionsTo(oldPort, afterTheStop)
          << " connections there, " << connectionsTo(newPort, afterTheStop) << " at the new one\n"
          << testing::wireLog(receiver);
      EXPECT_EQ(connectionsTo(oldPort, afterTheStop), 0) << testing::wireLog(receiver);
    }
    ASSERT_TRUE(waitUntil([&] { return testing::runningApp(receiver).empty(); }, 20s))
        << "our application plays on after the untick: " << connectionsTo(oldPort, untick)
        << " connections at the address the session knew since, " << connectionsTo(newPort, untick)
        << " at the new one\n"
        << testing::wireLog(receiver);
    EXPECT_TRUE(cast.manager.failures().empty());
    EXPECT_FALSE(cast.manager.owesStop(key));
    // One STOP, of our application, on a connection to the new address.
    const auto entries = receiver.entries();
    std::vector<int> stopPorts;
    for (const auto& frame : receiver.receivedFrames("urn:x-cast:com.google.cast.receiver")) {
      if (!frame.json.is_object() || frame.json.at("type") != "STOP") continue;
      EXPECT_EQ(frame.json.at("sessionId"), "session-1");
      const auto opened = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.event == "connected" && entry.connection == frame.connection;
      });
      stopPorts.push_back(opened != entries.end() ? opened->port : 0);
    }
    EXPECT_EQ(stopPorts, std::vector<int>{newPort}) << testing::wireLog(receiver);
    cast.lost(key);
    ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().empty(); }));
  }
}

// A tick of a device owed a stop reaches it, but the device drops again before it acts on the
// LAUNCH (a link that flaps): the stop stays owed until the device has answered the start, so when
// the start fails, or was unticked first, the row says so and, once the device is back, a visit
// STOPs the application of ours that still runs there. The device holds the LAUNCH for good; the
// waits' time is up when the test says.
TEST_F(ChromecastManagerTest, aTickTheDeviceNeverAnsweredLeavesItsStopOwed) {
  const std::string key = "flaky";
  struct Case {
    const char* what;
    bool unticked;  // before the device answered
  };
  // Lets every wait under way pass, and the visits come, until `done` holds.
  std::size_t passed = 0;
  const auto passWaitsUntil = [&](const std::function<bool()>& done) {
    return waitUntil(
        [&] {
          if (done()) return true;
          if (cast.waits.size() > passed) {
            passed = cast.waits.size();
            cast.passWaits();
          }
          return false;
        },
        30s);
  };
  startDiscovery();
  cast.timeScale = 0.1;
  for (const Case& c : {Case{"the start fails", false}, Case{"the start is unticked", true}}) {
    SCOPED_TRACE(c.what);
    cast.holdWaits();
    auto options = testing::quietReceiver();
    options.launchesInTurn = true;
    options.holdLaunches = true;
    ScriptedCastReceiver receiver(options);
    const auto device = deviceOf(receiver, key);
    cast.found(device);
    ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 1; }));
    cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
    ASSERT_TRUE(waitForFrames(receiver, "receiver LAUNCH"));
    receiver.releaseOneLaunch();
    ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count(key) != 0; })) << testing::wireLog(receiver);

    // Unticked while the device is away: the stop is owed.
    receiver.goAway();
    ASSERT_TRUE(waitUntil([&] { return testing::logged(receiver, "refused"); }));
    cast.manager.stopCast(key);
    ASSERT_TRUE(waitUntil(
        [&] { return !cast.manager.isBusy() && cast.manager.castingTo().empty() && cast.manager.owesStop(key); }, 20s))
        << testing::wireLog(receiver);
    receiver.comeBack();
    ASSERT_TRUE(waitUntil([&] { return testing::logged(receiver, "back"); }));

    const auto drops = [&] {
      const auto entries = receiver.entries();
      return std::count_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.event == "away"; });
    };
    cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
    ASSERT_TRUE(waitForFrames(receiver, "receiver LAUNCH", 2)) << testing::wireLog(receiver);
    if (c.unticked) cast.manager.stopCast(key);
    receiver.goAway();
    ASSERT_TRUE(waitUntil([&] { return drops() == 2; }));
    ASSERT_TRUE(passWaitsUntil([&] {
      return cast.manager.castingTo().empty() && !cast.manager.isStarting(key) && !cast.manager.isBusy();
    })) << testing::wireLog(receiver);
    EXPECT_TRUE(cast.manager.owesStop(key)) << "a start the device never answered ended what was owed";
    ASSERT_EQ(cast.manager.failures().count(key), 1u) << "the row says nothing of the device not reached";
    EXPECT_EQ(cast.manager.failures().at(key), ChromecastManager::Failure::unreachable);
    EXPECT_EQ(testing::runningApp(receiver), "session-1");

    receiver.comeBack();
    ASSERT_TRUE(passWaitsUntil([&] {
      return testing::runningApp(receiver).empty() && !cast.manager.owesStop(key) && !cast.manager.isBusy();
    })) << "our application plays on\n"
        << testing::wireLog(receiver);
    EXPECT_EQ(testing::stoppedSessions(receiver), std::multiset<std::string>{"session-1"})
        << testing::wireLog(receiver);
    EXPECT_TRUE(cast.manager.failures().empty()) << "the device answered, and its row still says it did not";
    cast.lost(key);
    ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().empty() && !cast.manager.isBusy(); }));
  }
}

// A visit to a device owed a stop has STOPped our application there when the listener ticks the
// device again, and the device is slow to end an application: the STOP takes effect 3 s after it
// arrived, and a LAUNCH of the application meanwhile would keep it, only for the STOP to end it
// then. The tick's LAUNCH goes only once the device has answered the visit's STOP, so the tick's
// cast plays on, in an application of its own.
TEST_F(ChromecastManagerTest, aTickWhileAVisitsStopIsUnderWayLaunchesOnlyOnceTheDeviceHasEndedOurApplication) {
  const std::string key = "slow-stop";
  startDiscovery();
  cast.holdWaits();
  auto options = testing::quietReceiver();
  options.stopDelayMilliseconds = 3000;
  options.launchesInTurn = true;  // a change of the running application reaches every sender
  ScriptedCastReceiver receiver(options);
  const auto device = deviceOf(receiver, key);
  cast.found(device);
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 1; }));
  castTo(receiver, device);
  receiver.goAway();
  ASSERT_TRUE(waitUntil([&] { return testing::logged(receiver, "refused"); }));
  cast.manager.stopCast(key);
  ASSERT_TRUE(waitUntil([&] { return !cast.manager.isBusy() && cast.manager.owesStop(key); }, 20s))
      << testing::wireLog(receiver);
  receiver.comeBack();
  ASSERT_TRUE(waitUntil([&] { return testing::logged(receiver, "back"); }));

  cast.passWaits();  // the visit
  ASSERT_TRUE(waitForFrames(receiver, "receiver STOP")) << testing::wireLog(receiver);
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
  const auto ended = [&] {
    const auto entries = receiver.entries();
    return std::any_of(entries.begin(), entries.end(),
                       [](const auto& entry) { return entry.event == "app" && !entry.json.is_object(); });
  };
  ASSERT_TRUE(waitUntil(
      [&] { return ended() && cast.manager.volumes().count(key) != 0 && !testing::runningApp(receiver).empty(); }, 20s))
      << "the visit's STOP ended the tick's cast\n"
      << testing::wireLog(receiver);
  EXPECT_EQ(testing::runningApp(receiver), "session-2") << testing::wireLog(receiver);
  EXPECT_EQ(cast.manager.castingTo(), std::set<std::string>{key});
  EXPECT_TRUE(cast.manager.failures().empty());
  EXPECT_FALSE(cast.manager.owesStop(key));
  EXPECT_EQ(testing::stoppedSessions(receiver), std::multiset<std::string>{"session-1"}) << testing::wireLog(receiver);

  cast.manager.stopAll();
  ASSERT_TRUE(waitUntil([&] { return testing::runningApp(receiver).empty() && !cast.manager.isBusy(); }, 20s))
      << testing::wireLog(receiver);
}

// An untick while the device is off the network without a word (its packets dropped both ways:
// nothing refuses, nothing acknowledges), and what follows it: one row of the outage tables below.
class DeviceOffTheNetworkTest : public ChromecastManagerTest {
 protected:
  using Clock = std::chrono::steady_clock;
  using milliseconds = std::chrono::milliseconds;
  enum class Tick { none, duringTheWait, afterTheMark, andUntickedAfterTheMark, afterTheReturn };
  struct Outage {
    const char* what;
    milliseconds dropBeforeUntick;  // after an answered PING: the session's heartbeat gives up 15 s after the drop
    milliseconds length;            // from the untick
    Tick tick = Tick::none;         // the device ticked again
  };
  static constexpr milliseconds marking = CastStopSequence::confirmTimeout;

  static std::size_t heartbeats(const ScriptedCastReceiver& receiver) {
    return receiver.receivedFrames("urn:x-cast:com.google.cast.tp.heartbeat").size();
  }
  // The connection each receiver STOP came on, in order.
  static std::vector<int> stopConnections(const ScriptedCastReceiver& receiver) {
    std::vector<int> connections;
    for (const auto& frame : receiver.receivedFrames("urn:x-cast:com.google.cast.receiver")) {
      if (frame.json.is_object() && frame.json.at("type") == "STOP") connections.push_back(frame.connection);
    }
    return connections;
  }
  static int lastConnection(const ScriptedCastReceiver& receiver) {
    int last = 0;
    for (const auto& entry : receiver.entries()) last = std::max(last, entry.connection);
    return last;
  }

  // Casts to a device, drops it off the network, unticks it, ticks it again as `outage` says, and
  // brings it back: the device ends with nothing of ours running (or, ticked again once back, with
  // the tick's cast), having had at most one STOP, never one of a channel given up.
  // `host`: the device's loopback address, one of the test's own (the tests run side by side).
  void run(const Outage& outage, const char* host) {
    SCOPED_TRACE(outage.what);
    cast.timeScale = 0.05;  // the pauses between visits; each visit's connect takes its own time
    auto options = testing::quietReceiver();
    options.host = host;
    ScriptedCastReceiver receiver(options);
    beamwright::testing::Blackhole hole(options.host);
    auto device = deviceOf(receiver, "off");
    device.host = options.host;
    castTo(receiver, device);
    ASSERT_FALSE(HasFailure());
    // Ticked again once back: the visits wait for the test, which lets one come while the tick connects.
    if (outage.tick == Tick::afterTheReturn) cast.holdWaits();
    if (outage.dropBeforeUntick.count() > 0) {
      // Right after a PING was answered, so that the session's 15 s of silence end inside the wait.
      const auto answered = heartbeats(receiver);
      ASSERT_TRUE(waitUntil([&] { return heartbeats(receiver) > answered; }, 10s));
    }
    hole.cut();
    const auto drop = Clock::now();
    waitUntil([&] { return Clock::now() - drop >= outage.dropBeforeUntick; }, outage.dropBeforeUntick + 10s);
    const auto untick = Clock::now();
    cast.manager.stopCast("off");
    const int changesAfterUntick = cast.changes;
    EXPECT_TRUE(cast.manager.castingTo().empty());
    const auto tick = [&] { cast.manager.startCast(kStream, QStringLiteral("P1"), false, device); };
    if (outage.tick == Tick::duringTheWait) tick();
    const bool marked = outage.length > marking || outage.dropBeforeUntick.count() > 0;
    if (marked) {
      ASSERT_TRUE(waitUntil([&] { return cast.manager.failures().count("off") != 0; }, 40s))
          << "the row says nothing of the device that did not answer";
      EXPECT_EQ(cast.manager.failures().at("off"), ChromecastManager::Failure::unreachable);
      EXPECT_TRUE(cast.manager.owesStop("off"));
      EXPECT_EQ(hole.bytesHeldFor(receiver.port()), 0u) << "the unacknowledged STOP may still arrive, however late";
    }
    if (outage.tick == Tick::afterTheMark) tick();
    if (outage.tick == Tick::andUntickedAfterTheMark) {
      const int changes = cast.changes;
      tick();
      EXPECT_TRUE(cast.manager.failures().empty()) << "a tick under way says nothing yet";
      // The start still connects (for up to 10 s): the untick cancels it, and what is owed is still owed.
      cast.manager.stopCast("off");
      ASSERT_EQ(cast.manager.failures().count("off"), 1u) << "a plain row while our application plays there";
      EXPECT_EQ(cast.manager.failures().at("off"), ChromecastManager::Failure::unreachable);
      EXPECT_EQ(cast.changes, changes + 2) << "the row was not told";
    }
    if (outage.tick == Tick::duringTheWait || outage.tick == Tick::afterTheMark ||
        outage.tick == Tick::andUntickedAfterTheMark) {
      ASSERT_TRUE(waitUntil([&] { return !cast.manager.isStarting("off"); }, 30s));
      EXPECT_TRUE(cast.manager.castingTo().empty());
      ASSERT_EQ(cast.manager.failures().count("off"), 1u) << "the tick says nothing of the device not reached";
      EXPECT_EQ(cast.manager.failures().at("off"), ChromecastManager::Failure::unreachable);
      EXPECT_TRUE(cast.manager.owesStop("off")) << "the tick that did not reach the device dropped the STOP owed";
    }
    waitUntil([&] { return Clock::now() - untick >= outage.length; }, outage.length + 10s);
    EXPECT_EQ(testing::runningApp(receiver), "session-1") << testing::wireLog(receiver);
    const int beforeTheReturn = lastConnection(receiver);
    hole.restore();
    if (outage.tick == Tick::afterTheReturn) {
      // Its LAUNCH takes our application over (a device keeps it, and its session id): the visit
      // due while the tick connects must not STOP it, nor any later one.
      const auto loads = countOf(frameTypes(receiver), "media LOAD");
      tick();
      cast.passWaits();
      ASSERT_TRUE(waitForFrames(receiver, "media LOAD", loads + 1)) << testing::wireLog(receiver);
      ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count("off") != 0; }));
      EXPECT_EQ(testing::runningApp(receiver), "session-1") << testing::wireLog(receiver);
      EXPECT_EQ(countOf(frameTypes(receiver), "receiver STOP"), 0u) << testing::wireLog(receiver);
      EXPECT_EQ(cast.manager.castingTo(), std::set<std::string>{"off"});
      EXPECT_TRUE(cast.manager.failures().empty());
      EXPECT_FALSE(cast.manager.owesStop("off"));
      cast.manager.stopCast("off");
      ASSERT_TRUE(waitUntil([&] { return testing::runningApp(receiver).empty() && !cast.manager.isBusy(); }, 20s));
      return;
    }
    ASSERT_TRUE(waitUntil([&] { return testing::runningApp(receiver).empty(); }, 60s)) << "our application plays on\n"
                                                                                       << testing::wireLog(receiver);
    ASSERT_TRUE(waitUntil(
        [&] { return cast.manager.failures().empty() && !cast.manager.owesStop("off") && !cast.manager.isBusy(); },
        30s))
        << (marked ? "the device answers again, and its row still says it did not" : "a device that acknowledged");
    const auto stops = stopConnections(receiver);
    ASSERT_EQ(stops.size(), 1u) << testing::wireLog(receiver);
    if (marked) {
      EXPECT_GT(stops.front(), beforeTheReturn) << "the STOP of a channel given up arrived late";
    } else {
      EXPECT_EQ(cast.changes, changesAfterUntick) << "the row was marked";
    }
  }
};

// The STOP's write ends as the kernel takes it, but the device acknowledges nothing. Back within
// confirmTimeout, the kernel's resend takes the STOP there and nothing more is said. Away longer,
// the row says the device did not answer, the channel is reset (the kernel holds nothing more for
// the device) and the STOP is owed to it: once the device is back, shortly (before a lingering
// close would have given up) or for longer, a visit STOPs our application by its session id, and
// the mark goes. So too when the drop came long before the untick and the session's heartbeat
// gave the channel up while the untick waited for the device's answer.
TEST_F(DeviceOffTheNetworkTest, anUntickSaysSoAndStopsOurApplicationOnceTheDeviceIsBack) {
  if (const auto reason = beamwright::testing::Blackhole::unusableReason()) GTEST_SKIP() << *reason;
  for (const Outage& outage : {Outage{"off for 1.5 s", 0ms, 1500ms}, Outage{"off for 7 s", 0ms, marking + 2s},
                               Outage{"off for 14 s", 0ms, beamwright::NWTLSCastV2Transport::closeLinger + 4s},
                               Outage{"off from 12 s before the untick", 12s, 20s}}) {
    run(outage, "127.0.0.31");
    if (HasFatalFailure()) return;
  }
}

// A tick while the device is still off the network cannot reach it and says so: the STOP stays
// owed, and the visits after the device is back STOP our application. Unticked again while it
// still connects, the row says at once that the device did not answer. A tick once it is back
// takes our application over, and nothing of the untick stops it.
TEST_F(DeviceOffTheNetworkTest, aTickThatCannotReachTheDeviceLeavesItsStopOwed) {
  if (const auto reason = beamwright::testing::Blackhole::unusableReason()) GTEST_SKIP() << *reason;
  for (const Outage& outage :
       {Outage{"ticked again during the wait", 0ms, 25s, Tick::duringTheWait},
        Outage{"ticked again after the mark", 0ms, 25s, Tick::afterTheMark},
        Outage{"ticked and unticked again after the mark", 0ms, 25s, Tick::andUntickedAfterTheMark},
        Outage{"ticked again once back", 0ms, marking + 2s, Tick::afterTheReturn}}) {
    run(outage, "127.0.0.32");
    if (HasFatalFailure()) return;
  }
}

// A device that left the list while its stop found it gone has no row to say so, and no line in
// failures() while it is not listed (found again, the row says it: see the stop owed to a device
// that went away). Its removal alone stops the cast too.
TEST_F(ChromecastManagerTest, aDeviceThatLeftTheListWhileItsStopFoundItGoneHasNoLineWhileUnlisted) {
  struct Case {
    const char* what;
    bool unticked;  // before it left the list
  };
  startDiscovery();
  for (const Case& c : {Case{"unticked, then gone from the list", true}, Case{"gone from the list", false}}) {
    SCOPED_TRACE(c.what);
    cast.holdWaits();
    cast.sleeps.clear();
    ScriptedCastReceiver receiver(testing::quietReceiver());
    const auto device = deviceOf(receiver, "away");
    cast.found(device);
    ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 1; }));
    castTo(receiver, device);
    receiver.goAway();
    ASSERT_TRUE(waitUntil([&] { return testing::logged(receiver, "refused"); }))
        << "the session's own reconnect failed";
    if (c.unticked) {
      cast.manager.stopCast("away");
      ASSERT_TRUE(waitUntil([&] {
        return std::count(cast.sleeps.begin(), cast.sleeps.end(), CastStopSequence::stopRetryDelay) != 0;
      })) << "the STOP could not go out";
    }
    cast.lost("away");
    ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().empty(); }));
    ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver) && !cast.manager.isBusy(); }, 20s))
        << testing::wireLog(receiver);
    EXPECT_TRUE(cast.manager.castingTo().empty());
    EXPECT_EQ(cast.manager.failures().count("away"), 0u) << "a line for a device no longer listed";
  }
}

// The untick comes while the device is busy elsewhere: it reads our STOP late (within the second
// or seconds later) and keeps sending us statuses meanwhile. They wait unread on our side as the
// session closes, and a device reset throws away what it has not read yet; so does one whose
// writes meet a socket we closed. The close must leave it the STOP, and our application ends.
TEST_F(ChromecastManagerTest, anUntickWhileTheDeviceReadsLateStillStopsOurApplication) {
  for (const auto spell : {400ms, 3000ms}) {
    SCOPED_TRACE(::testing::Message() << spell.count() << " ms");
    ScriptedCastReceiver receiver(testing::quietReceiver());
    castTo(receiver, deviceOf(receiver, "late-reader"));
    receiver.busyFor(spell);
    ASSERT_TRUE(waitUntil([&] { return testing::logged(receiver, "busy"); }));
    cast.manager.stopCast("late-reader");
    ASSERT_TRUE(
        waitUntil([&] { return testing::allConnectionsClosed(receiver) && !cast.manager.isBusy(); }, spell + 20s));
    EXPECT_EQ(countOf(frameTypes(receiver), "receiver STOP"), 1u) << testing::wireLog(receiver);
    EXPECT_EQ(testing::runningApp(receiver), "") << "our application runs on with no sender\n"
                                                 << testing::wireLog(receiver);
  }
}

// A tick right after an untick, while the STOP is still on its way: the stop
// finishes first, then a new session launches and loads, and the device plays.
TEST_F(ChromecastManagerTest, aTickDuringAStopStartsAgainAfterIt) {
  ScriptedCastReceiver receiver(testing::quietReceiver());
  const auto device = deviceOf(receiver, "again");
  castTo(receiver, device);
  cast.manager.stopCast("again");
  cast.manager.startCast(kStream, QStringLiteral("Again"), false, device);
  EXPECT_TRUE(cast.manager.isStarting("again"));

  ASSERT_TRUE(waitForFrames(receiver, "media LOAD", 2)) << ::testing::PrintToString(frameTypes(receiver));
  ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count("again") != 0; }));
  EXPECT_EQ(cast.manager.castingTo(), (std::set<std::string>{"again"}));
  const auto frames = frameTypes(receiver);
  const auto stop = std::find(frames.begin(), frames.end(), "receiver STOP");
  ASSERT_NE(stop, frames.end());
  EXPECT_EQ(std::count(stop, frames.end(), "receiver LAUNCH"), 1) << "the new launch follows the stop";
  EXPECT_EQ(testing::runningApp(receiver), "session-2");
  EXPECT_EQ(lastFrame(receiver, "media LOAD").at("media").at("metadata").at("title"), "Again");

  cast.manager.stopAll();
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
  EXPECT_EQ(testing::runningApp(receiver), "");
}

// An untick while a start connects closes its session; a tick while that close is under way
// is a start again once it is closed, not lost with the stopped one: the device plays.
TEST_F(ChromecastManagerTest, aTickWhileAStoppedStartClosesItsSessionStartsAgain) {
  ScriptedCastReceiver receiver(testing::quietReceiver());
  const auto device = deviceOf(receiver, "retick");
  const auto gate = std::make_shared<testing::DisconnectGate>();
  cast.disconnectGate = gate;
  cast.manager.startCast(kStream, QStringLiteral("First"), false, device);
  cast.manager.stopCast("retick");
  ASSERT_TRUE(waitUntil([&] { return gate->asked.load(); })) << "the stopped start closes its session";
  EXPECT_EQ(countOf(frameTypes(receiver), "receiver LAUNCH"), 0u);
  cast.manager.startCast(kStream, QStringLiteral("Again"), false, device);
  EXPECT_TRUE(cast.manager.isStarting("retick"));
  gate->released = true;

  ASSERT_TRUE(waitForFrames(receiver, "media LOAD")) << ::testing::PrintToString(frameTypes(receiver));
  ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count("retick") != 0; }));
  EXPECT_EQ(cast.manager.castingTo(), (std::set<std::string>{"retick"}));
  EXPECT_EQ(countOf(frameTypes(receiver), "receiver LAUNCH"), 1u);
  EXPECT_EQ(lastFrame(receiver, "media LOAD").at("media").at("metadata").at("title"), "Again");
  EXPECT_TRUE(cast.manager.failures().empty());

  cast.manager.stopAll();
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
  EXPECT_EQ(testing::runningApp(receiver), "");
}

// Stop all and the device's removal both end a start still connecting: nothing is
// cast, no reason is given, and the device runs nothing of ours.
TEST_F(ChromecastManagerTest, stopAllAndARemovalCancelAPendingStart) {
  startDiscovery();
  ScriptedCastReceiver receiver(testing::quietReceiver());
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, deviceOf(receiver, "all"));
  cast.manager.stopAll();
  EXPECT_FALSE(cast.manager.isStarting("all"));
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
  EXPECT_EQ(countOf(frameTypes(receiver), "receiver LAUNCH"), 0u);

  ScriptedCastReceiver leaving(testing::quietReceiver());
  const auto device = deviceOf(leaving, "leaving");
  cast.found(device);
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 1; }));
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, device);
  cast.lost("leaving");
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().empty(); }));
  // The start either never launches or stops what it launched: the outcome is the same.
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(leaving); }, 20s));
  EXPECT_FALSE(cast.manager.isStarting("leaving"));
  EXPECT_TRUE(cast.manager.castingTo().empty());
  EXPECT_TRUE(cast.manager.failures().empty());
  EXPECT_EQ(testing::runningApp(leaving), "");
}

TEST_F(ChromecastManagerTest, failedConnectLeavesNothingCastButTellsTheViews) {
  // Bound but not listening: a connect is refused, and no receiver of a test running alongside
  // can take the port over meanwhile (as it could a port let go).
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor held(io);
  held.open(boost::asio::ip::tcp::v4());
  held.bind({boost::asio::ip::address_v4::loopback(), 0});
  const auto closedPort = held.local_endpoint().port();
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, testing::device("gone", "Gone", closedPort));
  EXPECT_TRUE(cast.manager.isStarting("gone"));
  ASSERT_TRUE(waitUntil([&] { return !cast.manager.isStarting("gone"); }));
  EXPECT_TRUE(cast.manager.castingTo().empty());
  EXPECT_TRUE(cast.manager.volumes().empty());
  EXPECT_TRUE(cast.sleeps.empty());
  EXPECT_EQ(cast.manager.failures().at("gone"), ChromecastManager::Failure::unreachable);
  EXPECT_EQ(cast.changes, 1) << "one change, so a ticked row goes back to the manager's state";
}

// Overlapping calls for one device: one session, and a stop wins over a start.
TEST_F(ChromecastManagerTest, aStartUnderWayTakesTheLatestStreamAndGivesWayToAStop) {
  ScriptedCastReceiver receiver(testing::quietReceiver());
  const auto device = deviceOf(receiver, "twice");
  cast.manager.startCast(kStream, QStringLiteral("First"), false, device);
  cast.manager.startCast(kStream, QStringLiteral("Second"), true, device);
  ASSERT_TRUE(waitForFrames(receiver, "media LOAD"));
  ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count("twice") != 0; }));
  const auto entries = receiver.entries();
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.event == "connected"; }), 1)
      << "one session per device";
  EXPECT_EQ(lastFrame(receiver, "media LOAD").at("media").at("metadata").at("title"), "Second");
  cast.manager.stopCast("twice");
  ASSERT_TRUE(waitUntil([&] { return cast.manager.castingTo().empty(); }));

  ScriptedCastReceiver other(testing::quietReceiver());
  const auto stopped = deviceOf(other, "stopped");
  const int before = cast.changes;
  cast.manager.startCast(kStream, QStringLiteral("P1"), false, stopped);
  cast.manager.stopCast("stopped");
  EXPECT_FALSE(cast.manager.isStarting("stopped"));
  // The start sees the stop once connected: it closes the session first and only then
  // says the row changed.
  ASSERT_TRUE(waitUntil([&] { return cast.changes != before; }));
  ASSERT_TRUE(waitUntil([&] { return testing::connectionClosed(other); })) << "the new session is closed";
  EXPECT_TRUE(cast.manager.castingTo().empty());
  EXPECT_EQ(countOf(frameTypes(other), "receiver LAUNCH"), 0u);
  EXPECT_EQ(countOf(frameTypes(other), "media LOAD"), 0u);
  EXPECT_EQ(cast.changes - before, 1);
}

TEST_F(ChromecastManagerTest, setVolumeClampsStoresAndSendsOnlyToACastDevice) {
  struct Case {
    float given;
    float stored;
  };
  const std::vector<Case> cases{{1.7F, 1.0F}, {-0.2F, 0.0F}, {0.25F, 0.25F}};
  for (const Case& c : cases) {
    const int before = cast.changes;
    cast.manager.setVolume(c.given, "idle");
    EXPECT_FLOAT_EQ(cast.manager.volumes().at("idle"), c.stored) << c.given;
    EXPECT_EQ(cast.changes - before, 1);
  }

  ScriptedCastReceiver receiver(testing::quietReceiver());
  const auto device = deviceOf(receiver, "cast");
  castTo(receiver, device);
  for (const Case& c : cases) {
    const auto sent = countOf(frameTypes(receiver), "receiver SET_VOLUME");
    cast.manager.setVolume(c.given, "cast");
    ASSERT_TRUE(waitForFrames(receiver, "receiver SET_VOLUME", sent + 1));
    EXPECT_DOUBLE_EQ(lastFrame(receiver, "receiver SET_VOLUME").at("volume").at("level").to_number<double>(), c.stored);
  }
  EXPECT_EQ(countOf(frameTypes(receiver), "receiver SET_VOLUME"), cases.size()) << "the idle device's went nowhere";
  cast.manager.stopAll();
  ASSERT_TRUE(waitUntil([&] { return cast.manager.castingTo().empty(); }));
}

// Two devices at once, each with its own volume; stop all stops both, a stop of a
// device without a session changes nothing.
TEST_F(ChromecastManagerTest, twoDevicesCastAtOnceWithTheirOwnVolumesUntilStopAll) {
  ScriptedCastReceiver kitchen(testing::quietReceiver());
  ScriptedCastReceiver attic(testing::quietReceiver());
  castTo(kitchen, deviceOf(kitchen, "kitchen", "Kitchen"));
  castTo(attic, deviceOf(attic, "attic", "Attic"));
  EXPECT_EQ(cast.manager.castingTo(), (std::set<std::string>{"attic", "kitchen"}));

  cast.manager.setVolume(0.2F, "kitchen");
  cast.manager.setVolume(0.9F, "attic");
  ASSERT_TRUE(waitForFrames(kitchen, "receiver SET_VOLUME"));
  ASSERT_TRUE(waitForFrames(attic, "receiver SET_VOLUME"));
  EXPECT_DOUBLE_EQ(lastFrame(kitchen, "receiver SET_VOLUME").at("volume").at("level").to_number<double>(), 0.2F);
  EXPECT_DOUBLE_EQ(lastFrame(attic, "receiver SET_VOLUME").at("volume").at("level").to_number<double>(), 0.9F);

  const int before = cast.changes;
  cast.manager.stopCast("nowhere");
  QCoreApplication::processEvents();
  EXPECT_EQ(cast.changes, before) << "a device without a session";

  cast.manager.stopAll();
  ASSERT_TRUE(waitUntil([&] { return cast.manager.castingTo().empty(); }));
  EXPECT_TRUE(cast.manager.volumes().empty());
  EXPECT_EQ(cast.changes - before, 2) << "one change per stopped device";
  for (const ScriptedCastReceiver* receiver : {&kitchen, &attic}) {
    EXPECT_TRUE(waitForFrames(*receiver, "receiver STOP"));
    EXPECT_EQ(lastFrame(*receiver, "receiver STOP").at("sessionId"), "session-1") << "our application, by its id";
    EXPECT_TRUE(waitUntil([&] { return testing::connectionClosed(*receiver); }));
  }
}

TEST_F(ChromecastManagerTest, aCastDeviceLeavingDiscoveryIsListedNoMoreAndStopped) {
  ScriptedCastReceiver receiver(testing::quietReceiver());
  const auto device = deviceOf(receiver, "leaving");
  startDiscovery();
  cast.found(device);
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 1; }));
  castTo(receiver, device);

  // What each change shows: (listed devices, cast devices).
  std::vector<std::pair<std::size_t, std::size_t>> seen;
  cast.manager.onChange = [&] { seen.emplace_back(cast.manager.devices().size(), cast.manager.castingTo().size()); };
  cast.lost("leaving");
  ASSERT_TRUE(waitUntil([&] { return cast.manager.castingTo().empty(); }));
  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {0, 0}}))
      << "listed no more at once, stopped after";
  EXPECT_TRUE(cast.manager.volumes().empty());
  EXPECT_TRUE(waitForFrames(receiver, "receiver STOP"));
  EXPECT_TRUE(waitUntil([&] { return testing::connectionClosed(receiver); }));
}

}  // namespace chromecast_manager_tests
}  // namespace
}  // namespace driftdial
