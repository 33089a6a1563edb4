// Namespace handlers and controllers plugged into the public session, fed by
// its fan-outs from the scripted receiver's echo application over loopback TLS.

#include "Beamwright/Public/Controllers/PlugIns/CastSessionController.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"
#include "Session/EchoAppSupport.hpp"

#include <chrono>
#include <stdexcept>

namespace beamwright {
namespace {

using testing::bytesOf;
using testing::echoNamespace;
using testing::jsonOf;
using testing::launchEchoApp;
using testing::runAwaitable;
using testing::runUntil;
using testing::ScriptedCastReceiver;
using testing::SessionHarness;
using testing::typed;
using Target = CastSession::NamespaceTarget;

// Every call any recorder received, in order, as "name:what".
using CallLog = std::vector<std::string>;

// Reduces an event to what the call log records. A text payload must be a JSON object holding a
// "type" string, and that string is returned; a byte payload gives "binary".
std::string describe(const CastSession::NamespaceEvent& event) {
  if (const auto text = event.payloadUTF8()) {
    const auto json = jsonOf(*text);
    return std::string(json.at("type").as_string());
  }
  return "binary";
}

// Appends "name:type" for each event it is handed. A channel of nullopt asks for every namespace,
// and the tests use it as a catch-all. The log is held by reference, so it must outlive the
// handler.
class RecordingHandler : public CastSessionNamespaceHandler {
 public:
  RecordingHandler(std::string name, std::optional<CastNamespace> channel, CallLog& log)
      : name_(std::move(name)), channel_(std::move(channel)), log_(log) {}

  std::optional<CastNamespace> namespace_() const override { return channel_; }
  boost::asio::awaitable<void> handle(CastSession::NamespaceEvent event, CastSession&) override {
    log_.push_back(name_ + ":" + describe(event));
    co_return;
  }

 private:
  std::string name_;
  std::optional<CastNamespace> channel_;
  CallLog& log_;
};

// Records every call. While told of its removal it can run `duringRemoval`,
// which the test sets to look at what still reaches it then.
class RecordingController : public CastSessionController {
 public:
  RecordingController(std::string name, std::optional<CastNamespace> channel, CallLog& log)
      : name_(std::move(name)), channel_(std::move(channel)), log_(log) {}

  std::optional<CastNamespace> namespace_() const override { return channel_; }
  boost::asio::awaitable<void> handle(CastSession::NamespaceEvent event, CastSession&) override {
    log_.push_back(name_ + ":" + describe(event));
    co_return;
  }
  boost::asio::awaitable<void> didRegister(CastSession&) override {
    log_.push_back(name_ + ":didRegister");
    co_return;
  }
  // Logs first, then runs duringRemoval to its end, so the removal call does not return until the
  // hook has finished. When no hook is set, only the log entry is made.
  boost::asio::awaitable<void> willUnregister(CastSession& session) override {
    log_.push_back(name_ + ":willUnregister");
    if (duringRemoval) {
      auto running = duringRemoval(session);
      co_await std::move(running);
    }
  }
  boost::asio::awaitable<void> handleConnectionEvent(CastSession::ConnectionEvent event, CastSession&) override {
    // Indexed by the numeric value of the event's kind. The array must follow the order of the
    // Case enumerators and needs an entry for any enumerator added later.
    static constexpr const char* names[] = {"connected", "disconnected", "reconnected", "error"};
    log_.push_back(name_ + ":connection:" + names[static_cast<int>(event.kind())]);
    co_return;
  }
  boost::asio::awaitable<void> handleStateEvent(CastSession::StateEvent event, CastSession&) override {
    // State events are logged by the numeric value of their kind, so "c:state:0" names the first
    // kind.
    log_.push_back(name_ + ":state:" + std::to_string(static_cast<int>(event.kind())));
    co_return;
  }

  // Empty unless a test sets it. It receives the session that the controller is being removed
  // from.
  std::function<boost::asio::awaitable<void>(CastSession&)> duringRemoval;

 private:
  std::string name_;
  std::optional<CastNamespace> channel_;
  CallLog& log_;
};

// A controller that keeps every default.
class PlainController : public CastSessionController {
 public:
  // Only handle is overridden, so registration, removal, connection and state calls all take the
  // base class defaults.
  boost::asio::awaitable<void> handle(CastSession::NamespaceEvent, CastSession&) override {
    ++events;
    co_return;
  }
  int events = 0;
};

std::size_t count(const CallLog& log, const std::string& entry) {
  return static_cast<std::size_t>(std::count(log.begin(), log.end(), entry));
}

bool contains(const CallLog& log, const std::string& prefix) {
  // rfind from position 0 can only match at the start, which makes this a prefix test.
  return std::any_of(log.begin(), log.end(), [&](const auto& entry) { return entry.rfind(prefix, 0) == 0; });
}

// Sends a typed message to the running application on the echo namespace without waiting for its
// reply. The replies are what reach the handlers.
void sendToEcho(SessionHarness& harness, const std::string& type) {
  runAwaitable(harness.io, harness.session->sendUntracked(echoNamespace(), Target::currentApplication(), typed(type)));
}

TEST(CastSessionRegistration, handlersGetTheirNamespacesInRegistrationOrder) {
  SessionHarness harness;
  harness.connect();
  launchEchoApp(harness);
  auto& session = *harness.session;
  CallLog log;
  const CastNamespace other("urn:x-cast:com.driftdial.test.other");
  // Registers a catch-all first, then one handler each for the echo, media and other namespaces.
  for (const auto& [name, channel] : std::vector<std::pair<std::string, std::optional<CastNamespace>>>{
           {"any", std::nullopt}, {"echo", echoNamespace()}, {"media", CastNamespace::media()}, {"other", other}}) {
    runAwaitable(harness.io, session.registerNamespaceHandler(std::make_shared<RecordingHandler>(name, channel, log)));
  }

  sendToEcho(harness, "ONE");
  // A one-byte binary payload comes back as a byte payload, which the handlers log as "binary".
  runAwaitable(harness.io, session.sendBinaryUntracked(echoNamespace(), Target::currentApplication(), bytesOf("\x01")));
  // The receiver answers an unknown namespace from the platform: a typed ECHO on "other".
  runAwaitable(harness.io, session.sendUntracked(other, Target::platform(), typed("TWO")));
  // A reply that completes a wait reaches the handlers too.
  runAwaitable(harness.io, session.sendAndAwaitReply(echoNamespace(), Target::currentApplication(), typed("THREE")));
  // THREE is sent last, so once its echo is logged the earlier replies have already been fanned
  // out.
  ASSERT_TRUE(runUntil(harness.io, [&] { return count(log, "echo:THREE") == 1; }));

  // Each reply goes first to the catch-all and then to the handler for its namespace, following
  // registration order.
  EXPECT_EQ(log, (CallLog{"any:ONE", "echo:ONE", "any:binary", "echo:binary", "any:ECHO", "other:ECHO", "any:THREE",
                          "echo:THREE"}));
  EXPECT_FALSE(contains(log, "media:")) << "the media status of the launch never reaches a handler";
}

TEST(CastSessionRegistration, tokensRemoveOneRegistrationEachAndTheLastStopsTheFanout) {
  SessionHarness harness;
  harness.connect();
  launchEchoApp(harness);
  auto& session = *harness.session;
  CallLog log;
  auto handler = std::make_shared<RecordingHandler>("h", std::nullopt, log);
  // The same handler object is registered twice, and each registration gets its own token and its
  // own delivery.
  const auto first = runAwaitable(harness.io, session.registerNamespaceHandler(handler));
  const auto second = runAwaitable(harness.io, session.registerNamespaceHandler(handler));
  EXPECT_NE(first, second);
  EXPECT_EQ(harness.runtime->namespaceSubscriptionCount(), 1u) << "one fan-out serves every handler";

  sendToEcho(harness, "TWICE");
  ASSERT_TRUE(runUntil(harness.io, [&] { return count(log, "h:TWICE") == 2; }));

  runAwaitable(harness.io, session.unregisterNamespaceHandler(first));
  runAwaitable(harness.io, session.unregisterNamespaceHandler(first));  // already gone: nothing changes
  sendToEcho(harness, "ONCE");
  ASSERT_TRUE(runUntil(harness.io, [&] { return count(log, "h:ONCE") == 1; }));

  // Removing the last remaining token ends both the fan-out task and the namespace subscription it
  // held.
  runAwaitable(harness.io, session.unregisterNamespaceHandler(second));
  ASSERT_TRUE(runUntil(
      harness.io, [&] { return !session.hasFanoutTasks() && harness.runtime->namespaceSubscriptionCount() == 0; }));
  sendToEcho(harness, "NEVER");
  // The awaited DONE reply comes after the NEVER reply, so once DONE is back neither reply can
  // still be on its way to the handler.
  runAwaitable(harness.io, session.sendAndAwaitReply(echoNamespace(), Target::currentApplication(), typed("DONE")));
  EXPECT_EQ(count(log, "h:NEVER") + count(log, "h:DONE"), 0u);
}

TEST(CastSessionRegistration, controllerFollowsTheSessionAndGetsOnlyItsNamespace) {
  SessionHarness harness;
  auto& session = *harness.session;
  CallLog log;
  auto controller = std::make_shared<RecordingController>("c", echoNamespace(), log);
  CallLog anyLog;
  // A catch-all handler registered alongside the controller shows that the reply on the other
  // namespace did arrive while the controller skipped it.
  runAwaitable(harness.io,
               session.registerNamespaceHandler(std::make_shared<RecordingHandler>("any", std::nullopt, anyLog)));
  // didRegister is called at once, even though no connection exists yet.
  const auto token = runAwaitable(harness.io, session.registerController(controller));
  EXPECT_EQ(log, CallLog{"c:didRegister"});

  harness.connect();
  launchEchoApp(harness);
  sendToEcho(harness, "MINE");
  runAwaitable(harness.io, session.sendUntracked(CastNamespace("urn:x-cast:com.driftdial.test.other"),
                                                 Target::platform(), typed("THEIRS")));
  // Waiting for the catch-all's ECHO from the other namespace makes sure that reply was dispatched
  // before the controller's log is checked for it.
  ASSERT_TRUE(runUntil(harness.io, [&] { return count(log, "c:MINE") == 1 && count(anyLog, "any:ECHO") == 1; }));
  EXPECT_EQ(count(log, "c:ECHO"), 0u);
  EXPECT_EQ(count(log, "c:connection:connected"), 1u);
  EXPECT_TRUE(contains(log, "c:state:0")) << "receiver status updates";

  runAwaitable(harness.io, session.disconnect(CastSession::DisconnectReason::requested));
  ASSERT_TRUE(runUntil(harness.io, [&] { return count(log, "c:connection:disconnected") == 1; }));
  // Removal after the disconnect still calls willUnregister, and that is the last call the
  // controller gets.
  runAwaitable(harness.io, session.unregisterController(token));
  EXPECT_EQ(log.back(), "c:willUnregister");
  EXPECT_EQ(harness.runtime->connection()->eventSubscriberCount(), 1u) << "only the harness's own collector is left";
}

// While a removed controller is told, a reply on its namespace still reaches it
// when it left through unregisterController, and never when it left through
// unregisterNamespaceHandler. The handler registered first gets the same
// events before it, so once that one has the reply the controller's fate is known.
TEST(CastSessionRegistration, removalOrderDecidesWhatReachesTheControllerWhileItIsTold) {
  // Runs once per removal route, each time with a fresh harness and log.
  for (const bool throughController : {true, false}) {
    SCOPED_TRACE(throughController ? "unregisterController" : "unregisterNamespaceHandler");
    SessionHarness harness;
    harness.connect();
    launchEchoApp(harness);
    auto& session = *harness.session;
    CallLog log;
    runAwaitable(harness.io,
                 session.registerNamespaceHandler(std::make_shared<RecordingHandler>("first", std::nullopt, log)));
    auto controller = std::make_shared<RecordingController>("c", echoNamespace(), log);
    const auto token = runAwaitable(harness.io, session.registerController(controller));
    // During removal the controller sends BYE and awaits the reply. It then polls in 5 ms sleeps,
    // for up to 5 s, until the first handler has logged BYE and, on the controller route, the
    // controller has too. The sleeps give the fan-out tasks time to deliver.
    controller->duringRemoval = [&](CastSession& told) -> boost::asio::awaitable<void> {
      auto exchange = told.sendAndAwaitReply(echoNamespace(), Target::currentApplication(), typed("BYE"));
      co_await std::move(exchange);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (std::chrono::steady_clock::now() < deadline &&
             (count(log, "first:BYE") == 0 || (throughController && count(log, "c:BYE") == 0))) {
        auto pause = sleepNanoseconds(5'000'000);
        co_await std::move(pause);
      }
    };
    // The controller's token is accepted by both removal calls.
    if (throughController) {
      runAwaitable(harness.io, session.unregisterController(token));
    } else {
      runAwaitable(harness.io, session.unregisterNamespaceHandler(token));
    }
    // The catch-all handler gets BYE on either route. Only the unregisterController route also
    // lets it reach the controller.
    EXPECT_EQ(count(log, "first:BYE"), 1u);
    EXPECT_EQ(count(log, "c:BYE"), throughController ? 1u : 0u);
    EXPECT_EQ(harness.runtime->stateStore()->eventSubscriberCount(), 0u) << "the controller fan-outs stopped";
    EXPECT_EQ(harness.runtime->namespaceSubscriptionCount(), 1u) << "the plain handler keeps the namespace fan-out";
  }
}

TEST(CastSessionRegistration, removingEverythingTellsEachFormerControllerAfterStoppingTheFanouts) {
  SessionHarness harness;
  harness.connect();
  auto& session = *harness.session;
  CallLog log;
  // Captured before any controller exists, so the final wait can check that the count has returned
  // to it.
  const auto connectionSubscribers = harness.runtime->connection()->eventSubscriberCount();
  std::vector<std::size_t> subscriptionsWhenTold;
  auto a = std::make_shared<RecordingController>("a", std::nullopt, log);
  auto b = std::make_shared<RecordingController>("b", echoNamespace(), log);
  for (const auto& controller : {a, b}) {
    // Each hook records how many state-store subscribers remain at the moment its controller is
    // told.
    controller->duringRemoval = [&](CastSession&) -> boost::asio::awaitable<void> {
      subscriptionsWhenTold.push_back(harness.runtime->stateStore()->eventSubscriberCount());
      co_return;
    };
  }
  // registerControllers returns one token per controller, in the order given.
  const auto tokens = runAwaitable(harness.io, session.registerControllers({a, b}));
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_NE(tokens[0], tokens[1]);
  CallLog plainLog;
  const auto plain = runAwaitable(
      harness.io, session.registerNamespaceHandler(std::make_shared<RecordingHandler>("p", std::nullopt, plainLog)));

  // Removing the plain handler leaves the controllers' fan-outs alone.
  runAwaitable(harness.io, session.unregisterNamespaceHandler(plain));
  // Both controllers share one state-store subscription and one namespace subscription, and both
  // survive the plain handler's removal.
  EXPECT_EQ(harness.runtime->stateStore()->eventSubscriberCount(), 1u);
  EXPECT_EQ(harness.runtime->namespaceSubscriptionCount(), 1u);

  runAwaitable(harness.io, session.removeAllNamespaceHandlers());
  // didRegister ran for a and then b at registration, and willUnregister ran in the same order at
  // removal.
  EXPECT_EQ(log, (CallLog{"a:didRegister", "b:didRegister", "a:willUnregister", "b:willUnregister"}));
  EXPECT_EQ(subscriptionsWhenTold, (std::vector<std::size_t>{0, 0})) << "told after the fan-outs stopped";
  ASSERT_TRUE(runUntil(harness.io, [&] {
    return !session.hasFanoutTasks() && harness.runtime->namespaceSubscriptionCount() == 0 &&
           harness.runtime->connection()->eventSubscriberCount() == connectionSubscribers;
  }));
}

// Takes its time over each event, so the test can stop the fan-out mid-delivery.
class SlowHandler : public CastSessionNamespaceHandler {
 public:
  // Logs a start entry, sleeps 200 ms, then logs a done entry for the same event.
  explicit SlowHandler(CallLog& log) : log_(log) {}
  boost::asio::awaitable<void> handle(CastSession::NamespaceEvent event, CastSession&) override {
    log_.push_back("slow:start:" + describe(event));
    auto pause = sleepNanoseconds(200'000'000);
    co_await std::move(pause);
    log_.push_back("slow:done:" + describe(event));
  }

 private:
  CallLog& log_;
};

TEST(CastSessionRegistration, stoppingTheFanoutFinishesTheDeliveryInProgress) {
  SessionHarness harness;
  harness.connect();
  launchEchoApp(harness);
  auto& session = *harness.session;
  CallLog log;
  runAwaitable(harness.io, session.registerNamespaceHandler(std::make_shared<SlowHandler>(log)));
  runAwaitable(harness.io,
               session.registerNamespaceHandler(std::make_shared<RecordingHandler>("next", std::nullopt, log)));
  sendToEcho(harness, "BUSY");
  // Removal is only requested once the slow handler is inside its sleep, so a delivery is in
  // progress when the fan-out stops.
  ASSERT_TRUE(runUntil(harness.io, [&] { return count(log, "slow:start:BUSY") == 1; }));

  runAwaitable(harness.io, session.removeAllNamespaceHandlers());
  ASSERT_TRUE(runUntil(harness.io, [&] { return !session.hasFanoutTasks(); }));
  EXPECT_EQ(log, (CallLog{"slow:start:BUSY", "slow:done:BUSY", "next:BUSY"}))
      << "the handler was not interrupted and the rest of the snapshot still got the event";
}

// Written as plain functions that throw before handing back a coroutine: the
// failure must stay with this controller, not end the fan-outs for the others.
class EagerlyThrowingController : public CastSessionController {
 public:
  // Counts before throwing, so the test can see that each event reached it even though every call
  // fails.
  boost::asio::awaitable<void> handle(CastSession::NamespaceEvent, CastSession&) override {
    ++events;
    throw std::runtime_error("handler broke");
  }
  // Both lifecycle calls throw as well, yet registering and removing this controller through the
  // test's own calls still completes.
  boost::asio::awaitable<void> didRegister(CastSession&) override { throw std::runtime_error("registration broke"); }
  boost::asio::awaitable<void> willUnregister(CastSession&) override { throw std::runtime_error("removal broke"); }
  boost::asio::awaitable<void> handleConnectionEvent(CastSession::ConnectionEvent, CastSession&) override {
    ++connectionEvents;
    throw std::runtime_error("connection handler broke");
  }
  int events = 0;
  int connectionEvents = 0;
};

TEST(CastSessionRegistration, controllerThatThrowsAtOnceLeavesTheOthersFed) {
  CallLog log;  // outlives the harness, which unregisters the recorder
  SessionHarness harness;
  auto& session = *harness.session;
  auto broken = std::make_shared<EagerlyThrowingController>();
  const auto brokenToken = runAwaitable(harness.io, session.registerController(broken));
  runAwaitable(harness.io,
               session.registerController(std::make_shared<RecordingController>("c", echoNamespace(), log)));

  harness.connect();
  launchEchoApp(harness);
  sendToEcho(harness, "ONE");
  sendToEcho(harness, "TWO");
  ASSERT_TRUE(runUntil(harness.io, [&] { return count(log, "c:TWO") == 1; }));
  // ONE reached the recording controller as well, not only TWO.
  EXPECT_EQ(count(log, "c:ONE"), 1u);
  // Both events reached the throwing controller, so its first failure did not end its own
  // delivery.
  EXPECT_EQ(broken->events, 2);
  EXPECT_EQ(count(log, "c:connection:connected"), 1u);
  EXPECT_EQ(broken->connectionEvents, 1);
  runAwaitable(harness.io, session.unregisterController(brokenToken));
}

TEST(CastSessionRegistration, emptyListsAndForeignTokensChangeNothingVisible) {
  SessionHarness harness;
  auto& session = *harness.session;
  // An empty list registers nothing and returns no tokens. Removing an empty list, or removing
  // everything from an empty session, starts no fan-out.
  EXPECT_TRUE(runAwaitable(harness.io, session.registerControllers({})).empty());
  runAwaitable(harness.io, session.unregisterControllers({}));
  runAwaitable(harness.io, session.removeAllNamespaceHandlers());
  EXPECT_FALSE(session.hasFanoutTasks());

  // A controller token with a plain handler's UUID removes that handler and tells nobody.
  CallLog log;
  const auto handler = runAwaitable(
      harness.io, session.registerNamespaceHandler(std::make_shared<RecordingHandler>("h", std::nullopt, log)));
  // The handler's UUID, rewrapped as a controller token.
  runAwaitable(harness.io, session.unregisterController(CastSession::ControllerToken{handler.rawValue}));
  EXPECT_TRUE(log.empty());
  // The handler's fan-out still winds down once its only registration is gone.
  ASSERT_TRUE(runUntil(harness.io, [&] { return !session.hasFanoutTasks(); }));
}

TEST(CastSessionRegistration, controllerWithEveryDefaultTakesEventsAndDoesNothing) {
  SessionHarness harness;
  auto& session = *harness.session;
  auto controller = std::make_shared<PlainController>();
  const auto token = runAwaitable(harness.io, session.registerController(controller));
  harness.connect();
  launchEchoApp(harness);
  sendToEcho(harness, "ANY");
  ASSERT_TRUE(runUntil(harness.io, [&] { return controller->events == 1; }));
  // A controller's token is removed here through unregisterNamespaceHandler, and that also ends
  // its fan-outs.
  runAwaitable(harness.io, session.unregisterNamespaceHandler(token));
  ASSERT_TRUE(runUntil(harness.io, [&] { return !session.hasFanoutTasks(); }));
}

}  // namespace
}  // namespace beamwright
