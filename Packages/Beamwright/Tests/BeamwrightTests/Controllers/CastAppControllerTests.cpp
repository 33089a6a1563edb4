// The ready-made operations of an application controller: its launch
// policies against the scripted receiver's echo application, its readiness
// read from stored receiver statuses, and its sends and their failure texts.

#include "Beamwright/Public/Controllers/PlugIns/CastQuickPlayController.hpp"
#include "Session/EchoAppSupport.hpp"

namespace beamwright {
namespace {

using testing::echoApp;
using testing::echoNamespace;
using testing::jsonOf;
using testing::launchEchoApp;
using testing::runAwaitable;
using testing::runUntil;
using testing::ScriptedCastReceiver;
using testing::SessionHarness;
using testing::typed;
using Policy = CastAppControllerLaunchPolicy;

// The request type that CastQuickPlayController is instantiated with here; the quickPlay override
// below ignores it, so contentID is never read.
struct QuickPlayRequest {
  std::string contentID;
};

// Every requirement set from the test; quickPlay only proves the template shape.
class TestAppController : public CastQuickPlayController<QuickPlayRequest> {
 public:
  // Each field feeds one override below, so a test reconfigures the controller by assigning fields
  // before calling ensureAppReady or a send; the defaults point at the scripted receiver's echo
  // application with the launchIfNeeded policy.
  CastAppID app = echoApp();
  // Setting this to std::nullopt makes namespace_() return no namespace: every send form then
  // fails with invalidArgument before anything is sent, while ensureAppReady still succeeds once
  // the app runs.
  std::optional<CastNamespace> channel = echoNamespace();
  Policy policy = Policy::launchIfNeeded;
  // In seconds; tests that expect ensureAppReady to give up lower it to 0.2 so the wait ends
  // quickly.
  double readinessTimeout = 2;

  std::optional<CastNamespace> namespace_() const override { return channel; }
  boost::asio::awaitable<void> handle(CastSession::NamespaceEvent, CastSession&) override { co_return; }
  CastAppID appID() const override { return app; }
  Policy launchPolicy() const override { return policy; }
  double appReadinessTimeout() const override { return readinessTimeout; }
  // A short fixed poll interval, so readiness is re-checked several times even within the 0.2 s
  // timeouts used below.
  double appReadinessPollInterval() const override { return 0.02; }
  boost::asio::awaitable<void> quickPlay(QuickPlayRequest, CastSession&, double) override { co_return; }
};

// Counts the LAUNCH frames the receiver has logged on the receiver namespace. Frames whose JSON is
// not an object, or has no string "type", are skipped rather than throwing. launchEchoApp sends a
// LAUNCH of its own, so tests compare counts taken before and after.
std::size_t launches(const SessionHarness& harness) {
  std::size_t count = 0;
  for (const auto& frame : harness.receiver->receivedFrames(CastNamespace::receiver().rawValue())) {
    const auto* type = frame.json.is_object() ? frame.json.as_object().if_contains("type") : nullptr;
    if (type && type->is_string() && type->get_string() == "LAUNCH") {
      ++count;
    }
  }
  return count;
}

// The receiver logs frames in arrival order: once a marker sent now is logged, so is everything before it.
void flushReceiverLog(SessionHarness& harness) {
  // The marker uses a namespace no controller talks on, so its frame cannot be mistaken for
  // controller traffic and adds exactly one frame to the log.
  const CastNamespace marker("urn:x-cast:com.driftdial.test.marker");
  runAwaitable(harness.io,
               harness.session->sendUntracked(marker, CastSession::NamespaceTarget::platform(), typed("MARK")));
  harness.receiver->waitForFrame([&](const auto& frame) { return frame.namespace_ == marker.rawValue(); });
}

// Returns the CastError the operation throws. If the operation completes, it throws runtime_error
// so the calling test fails; any other exception type propagates unchanged.
template <class T>
CastError castErrorOf(SessionHarness& harness, boost::asio::awaitable<T> operation) {
  try {
    runAwaitable(harness.io, std::move(operation));
  } catch (const CastError& error) {
    return error;
  }
  throw std::runtime_error("the operation succeeded");
}

TEST(CastAppController, launchPolicyDecidesWhetherLaunchIsSent) {
  struct Case {
    const char* name;
    Policy policy;
    bool appRunning;
    bool ready;
    // The number of LAUNCH frames sent by ensureAppReady alone, excluding the one launchEchoApp
    // sent during setup.
    std::size_t launchesSent;
  };
  // For "launchIfNeeded, not running", the echo app is absent, so one LAUNCH is sent and readiness
  // follows. forceLaunch sends a LAUNCH even when the app runs. manual never launches, so it is
  // ready only when the app is already running.
  const Case cases[] = {
      {"launchIfNeeded, running and declared", Policy::launchIfNeeded, true, true, 0},
      {"launchIfNeeded, not running", Policy::launchIfNeeded, false, true, 1},
      {"forceLaunch, running", Policy::forceLaunch, true, true, 1},
      {"manual, running", Policy::manual, true, true, 0},
      {"manual, not running", Policy::manual, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness harness;
    harness.connect();
    if (c.appRunning) launchEchoApp(harness);
    TestAppController controller;
    controller.policy = c.policy;
    // Taken after launchEchoApp, so frames from setup are excluded from the "nothing sent" check
    // below.
    const auto framesBefore = harness.receiver->receivedFrames().size();
    const auto launchesBefore = launches(harness);

    EXPECT_EQ(runAwaitable(harness.io, controller.ensureAppReady(*harness.session)), c.ready);
    // Flushing first ensures that a LAUNCH sent just before ensureAppReady returned is already in
    // the log when launches are counted.
    flushReceiverLog(harness);
    EXPECT_EQ(launches(harness) - launchesBefore, c.launchesSent);
    if (!c.ready) {
      // The only new frame is the marker, so the manual, not-running case sent nothing at all.
      EXPECT_EQ(harness.receiver->receivedFrames().size(), framesBefore + 1) << "nothing but the marker was sent";
    }
  }
}

TEST(CastAppController, readinessFollowsTheStoredStatusOnEveryCall) {
  SessionHarness harness;  // never connected: only the stored status counts
  auto& store = *harness.runtime->stateStore();
  TestAppController controller;
  controller.policy = Policy::manual;
  TestAppController withoutNamespace;
  withoutNamespace.channel = std::nullopt;
  withoutNamespace.policy = Policy::manual;
  // Builds a receiver status naming one running app with the given ID, optional transport ID and
  // declared namespaces; every other field is left empty.
  const auto app = [](CastAppID id, std::optional<std::string> transport, std::vector<std::string> namespaces) {
    CastReceiverStatus status;
    status.app = CastRunningApp{std::move(id), "Echo",
                                std::nullopt,  transport ? std::optional<CastTransportID>(*transport) : std::nullopt,
                                std::nullopt,  std::move(namespaces)};
    return status;
  };
  struct Case {
    const char* name;
    std::optional<CastReceiverStatus> status;
    bool appReady;
    bool controllerReady;
    bool readyWithoutNamespace;
  };
  // isAppReady needs the matching app ID and a transport ID. ensureAppReady also needs the
  // controller's namespace among the declared ones, unless the controller has no namespace. So
  // "namespace not declared" is app-ready and ready without a namespace, but not controller-ready.
  const std::vector<Case> cases = {
      {"no status", std::nullopt, false, false, false},
      {"no application", CastReceiverStatus{}, false, false, false},
      {"another application", app(CastAppID::defaultMediaReceiver(), "web-1", {echoNamespace().rawValue()}), false,
       false, false},
      {"no transport id", app(echoApp(), std::nullopt, {echoNamespace().rawValue()}), false, false, false},
      {"namespace not declared", app(echoApp(), "web-1", {"urn:x-cast:com.google.cast.media"}), true, false, true},
      {"ready", app(echoApp(), "web-1", {echoNamespace().rawValue()}), true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored status is replaced each round while the same controllers are reused, so a stale
    // cached answer would fail the next case.
    store.setReceiverStatus(c.status);
    // With the manual policy, a failed readiness sends no LAUNCH, and the unconnected session has
    // nowhere to send one anyway.
    EXPECT_EQ(runAwaitable(harness.io, controller.isAppReady(*harness.session)), c.appReady);
    EXPECT_EQ(runAwaitable(harness.io, controller.ensureAppReady(*harness.session)), c.controllerReady);
    EXPECT_EQ(runAwaitable(harness.io, withoutNamespace.ensureAppReady(*harness.session)), c.readyWithoutNamespace);
  }
}

TEST(CastAppController, undeclaredNamespaceLaunchesAgainThenGivesUp) {
  SessionHarness harness;
  harness.connect();
  launchEchoApp(harness);
  TestAppController controller;
  // The echo app never declares this namespace, so the running app satisfies isAppReady but never
  // the controller.
  controller.channel = CastNamespace("urn:x-cast:com.driftdial.test.undeclared");
  controller.readinessTimeout = 0.2;
  EXPECT_TRUE(runAwaitable(harness.io, controller.isAppReady(*harness.session)));
  const auto launchesBefore = launches(harness);
  // With launchIfNeeded, the undeclared namespace triggers one relaunch; the namespace is still
  // missing when the 0.2 s readiness timeout ends, so the result is false.
  EXPECT_FALSE(runAwaitable(harness.io, controller.ensureAppReady(*harness.session)));
  flushReceiverLog(harness);
  EXPECT_EQ(launches(harness) - launchesBefore, 1u);
  // The third argument requests the readiness step. Its failure surfaces as unsupportedNamespace,
  // not as a send error.
  EXPECT_EQ(castErrorOf(harness, controller.send(typed("X"), *harness.session, true)),
            CastError::unsupportedNamespace("Controller namespace is not ready on the active app"));
}

TEST(CastAppController, unknownApplicationNeverAppearsAndIsNotReady) {
  SessionHarness harness;
  harness.connect();
  TestAppController controller;
  controller.app = CastAppID("0000BEEF");  // answered with LAUNCH_ERROR
  controller.readinessTimeout = 0.2;
  EXPECT_FALSE(runAwaitable(harness.io, controller.ensureAppReady(*harness.session)));
  flushReceiverLog(harness);
  // Only one LAUNCH is sent: after the LAUNCH_ERROR reply, the wait runs out its 0.2 s without
  // trying again.
  EXPECT_EQ(launches(harness), 1u);
}

TEST(CastAppController, sendsLaunchWhenNeededAndTalkOnTheControllersNamespace) {
  SessionHarness harness;
  harness.connect();
  auto& session = *harness.session;
  TestAppController controller;

  // The app is not running yet, so this first send launches the echo app before sending. The app
  // returns the payload on the controller's namespace, which is what the reply checks confirm.
  const auto reply =
      runAwaitable(harness.io, controller.sendAndAwaitReply(typed("HELLO"), session, std::nullopt, true));
  EXPECT_EQ(launches(harness), 1u);
  EXPECT_EQ(reply.namespace_, echoNamespace());
  EXPECT_EQ(jsonOf(reply.payloadUTF8).at("type").as_string(), "HELLO");

  // send returns the request id it wrote into the frame; it is checked against frames[1] below.
  const auto id = runAwaitable(harness.io, controller.send(typed("TRACKED"), session, true));
  auto payload = typed("UNTRACKED");
  // sendUntracked leaves a caller-supplied requestId as given, so frame 2 carries 3.
  payload["requestId"] = JSONValue(3);
  runAwaitable(harness.io, controller.sendUntracked(payload, session, false));
  // The three echo-namespace frames are HELLO, TRACKED and UNTRACKED, logged in the order they
  // were sent.
  ASSERT_TRUE(runUntil(
      harness.io, [&] { return harness.receiver->receivedFrames(ScriptedCastReceiver::echoNamespace).size() == 3; }));
  const auto frames = harness.receiver->receivedFrames(ScriptedCastReceiver::echoNamespace);
  EXPECT_EQ(frames[1].json.at("requestId").as_int64(), id.rawValue());
  EXPECT_EQ(frames[2].json.at("requestId").as_int64(), 3);
  flushReceiverLog(harness);
  EXPECT_EQ(launches(harness), 1u) << "later sends found the application ready";
}

TEST(CastAppController, sendFailuresCarryTheirTextsAndSendNothing) {
  SessionHarness harness;
  harness.connect();
  auto& session = *harness.session;
  TestAppController withoutNamespace;
  withoutNamespace.channel = std::nullopt;
  // The same error is expected from all three send forms.
  const auto invalid = CastError::invalidArgument("CastAppController requires a namespace to send messages");
  const auto framesBefore = harness.receiver->receivedFrames().size();
  EXPECT_EQ(castErrorOf(harness, withoutNamespace.send(typed("X"), session, true)), invalid);
  EXPECT_EQ(castErrorOf(harness, withoutNamespace.sendAndAwaitReply(typed("X"), session, 1.0, false)), invalid);
  EXPECT_EQ(castErrorOf(harness, withoutNamespace.sendUntracked(typed("X"), session, false)), invalid);
  flushReceiverLog(harness);
  // Only the marker arrived, so each send failed before any launch or readiness traffic.
  EXPECT_EQ(harness.receiver->receivedFrames().size(), framesBefore + 1) << "the namespace check comes first";

  TestAppController manual;
  manual.policy = Policy::manual;
  // The app is not running and the manual policy will not launch it, so the readiness step fails.
  EXPECT_EQ(castErrorOf(harness, manual.send(typed("X"), session, true)),
            CastError::unsupportedNamespace("Controller namespace is not ready on the active app"));
  EXPECT_EQ(castErrorOf(harness, manual.send(typed("X"), session, false)), CastError::noActiveMediaSession())
      << "without the readiness step the session's own failure comes through";

  launchEchoApp(harness);
  // Once the app runs, readiness holds even for a controller with no namespace.
  EXPECT_TRUE(runAwaitable(harness.io, withoutNamespace.ensureAppReady(session))) << "readiness needs no namespace";
}

}  // namespace
}  // namespace beamwright
