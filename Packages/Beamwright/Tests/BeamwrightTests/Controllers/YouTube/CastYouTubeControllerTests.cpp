#include "Beamwright/Public/Controllers/YouTube/CastYouTubeController.hpp"

#include "Controllers/YouTube/YouTubeLoopback.hpp"
#include "Session/SessionTestHarness.hpp"
#include "Support/AsyncTestSupport.hpp"
#include "Support/StreamCollector.hpp"

#include "Beamwright/Public/Core/CastError.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <sstream>

namespace beamwright {
namespace {

using testing::LoopbackHTTPSServer;
using testing::ScriptedCastReceiver;
using testing::SessionHarness;
using testing::YouTubeLoopback;
using Policy = CastAppControllerLaunchPolicy;
using Request = LoopbackHTTPSServer::Request;
using SessionStatus = CastYouTubeController::SessionStatus;

constexpr const char* tokenPath = "/api/lounge/pairing/get_lounge_token_batch";
constexpr const char* mdx = "urn:x-cast:com.google.youtube.mdx";

// One field of a form body as sent (the tests' values need no decoding); nullopt when absent.
std::optional<std::string> formValue(const std::string& body, const std::string& key) {
  std::istringstream fields(body);
  std::string field;
  while (std::getline(fields, field, '&')) {
    const auto equals = field.find('=');
    if (field.substr(0, equals) == key) return equals == std::string::npos ? "" : field.substr(equals + 1);
  }
  return std::nullopt;
}

// The lounge service: a token for any screen, a new SID and gsessionid per bind, and 200 for
// every session request, unless a test sets a failing token reply.
struct LoungeService {
  std::mutex mutex;
  std::optional<std::string> tokenReply;
  bool silent = false;              // keep every connection open without an answer
  std::deque<int> sessionStatuses;  // statuses of the next session requests, then 200
  int binds = 0;

  int bindCount() {
    std::lock_guard lock(mutex);
    return binds;
  }

  std::optional<std::string> answer(const Request& request) {
    std::lock_guard lock(mutex);
    if (silent) return std::nullopt;
    if (request.path == tokenPath) {
      return tokenReply.value_or(LoopbackHTTPSServer::reply(200, R"({"screens":[{"loungeToken":"LT1"}]})"));
    }
    if (!request.queryValue("SID")) {
      ++binds;
      const auto n = std::to_string(binds);
      return LoopbackHTTPSServer::reply(200, R"([[0,["c","SID)" + n + R"(","",8]],[1,["S","GS)" + n + R"("]]])");
    }
    if (sessionStatuses.empty()) return LoopbackHTTPSServer::reply(200, "");
    const int status = sessionStatuses.front();
    sessionStatuses.pop_front();
    return LoopbackHTTPSServer::reply(status, "Unknown SID");
  }
};

class CastYouTubeControllerTest : public ::testing::Test {
 protected:
  CastYouTubeControllerTest() : loopback([this](const Request& request) { return lounge.answer(request); }) {}

  // A connected session on a receiver that runs no application yet, and the controller.
  void start(ScriptedCastReceiver::Options options = testing::quietReceiver(), Policy policy = Policy::launchIfNeeded) {
    // A controller's strands must go before the io_context they run on.
    controller.reset();
    harness.reset();
    harness = std::make_unique<SessionHarness>(std::move(options));
    harness->connect();
    controller = std::make_shared<CastYouTubeController>(harness->io.get_executor(), policy, 5, loopback.client(),
                                                         loopback.server.origin());
  }

  // `guard` only catches a hang; each step's own time-out is its argument.
  template <class T>
  T run(boost::asio::awaitable<T> step, std::chrono::seconds guard = std::chrono::seconds(20)) {
    return testing::runAwaitable(harness->io, std::move(step), guard);
  }

  template <class T>
  CastError failure(boost::asio::awaitable<T> step, std::chrono::seconds guard = std::chrono::seconds(20)) {
    try {
      run(std::move(step), guard);
    } catch (const CastError& error) {
      return error;
    }
    ADD_FAILURE() << "the step did not fail";
    return CastError::unsupportedFeature("no failure");
  }

  CastSession& session() { return *harness->session; }
  std::optional<std::string> screenID() { return run(controller->status()).screenID; }

  // The frames of one "type" the receiver got on a namespace.
  std::vector<ScriptedCastReceiver::Entry> frames(const std::string& channel, const std::string& type) const {
    auto all = harness->receiver->receivedFrames(channel);
    std::erase_if(all, [&](const auto& entry) {
      const auto* object = entry.json.if_object();
      const auto* found = object ? object->if_contains("type") : nullptr;
      return !found || !found->is_string() || found->get_string() != type;
    });
    return all;
  }
  std::size_t launches() const { return frames("urn:x-cast:com.google.cast.receiver", "LAUNCH").size(); }
  std::size_t statusRequests() const { return frames(mdx, "getMdxSessionStatus").size(); }

  std::vector<Request> loungeRequests() const { return loopback.server.requests(); }
  std::vector<Request> tokenRequests() const {
    auto all = loungeRequests();
    std::erase_if(all, [](const Request& request) { return request.path != tokenPath; });
    return all;
  }
  // The session requests' bodies (the bind requests carry no "SID").
  std::vector<std::string> sessionRequestBodies() const {
    std::vector<std::string> bodies;
    for (const auto& request : loungeRequests()) {
      if (request.queryValue("SID")) bodies.push_back(request.body);
    }
    return bodies;
  }

  LoungeService lounge;
  YouTubeLoopback loopback;
  std::unique_ptr<SessionHarness> harness;
  std::shared_ptr<CastYouTubeController> controller;
};

TEST_F(CastYouTubeControllerTest, playVideoLaunchesYouTubeLearnsTheScreenIDAndSetsThePlaylist) {
  start();

  run(controller->playVideo("dQw4w9WgXcQ", std::nullopt, 12.5, session(), 5));

  ASSERT_EQ(launches(), 1u);
  EXPECT_EQ(frames("urn:x-cast:com.google.cast.receiver", "LAUNCH")[0].json.at("appId").as_string(), "233637DE");
  const auto requests = frames(mdx, "getMdxSessionStatus");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].sourceID, "sender-0");
  EXPECT_EQ(requests[0].destinationID, "web-1");  // the running YouTube app
  EXPECT_TRUE(requests[0].json.as_object().contains("requestId"));
  EXPECT_EQ(screenID(), "screen-1");

  const auto tokens = tokenRequests();
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].body, "screen_ids=screen-1");
  const auto bodies = sessionRequestBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(formValue(bodies[0], "req0__sc"), "setPlaylist");
  EXPECT_EQ(formValue(bodies[0], "req0_videoId"), "dQw4w9WgXcQ");
  EXPECT_EQ(formValue(bodies[0], "req0_listId"), "");  // no playlist: sent empty
  EXPECT_EQ(formValue(bodies[0], "req0_currentTime"), "12.5");
}

// With the screen id held, an operation checks readiness and goes straight to the lounge.
TEST_F(CastYouTubeControllerTest, queueOperationsPostTheirActionsWithTheHeldScreenID) {
  start();
  struct Case {
    const char* name;
    std::function<boost::asio::awaitable<void>()> operation;
    const char* action;
    const char* videoID;
  };
  const Case cases[] = {
      {"addToQueue", [&] { return controller->addToQueue("v-add", session(), 5); }, "addVideo", "v-add"},
      {"playNext", [&] { return controller->playNext("v-next", session(), 5); }, "insertVideo", "v-next"},
      {"removeVideo", [&] { return controller->removeVideo("v-gone", session(), 5); }, "removeVideo", "v-gone"},
      {"clearQueue", [&] { return controller->clearQueue(session(), 5); }, "clearPlaylist", ""},
      {"quickPlay enqueue",
       [&] {
         return controller->quickPlay({"v-quick", "ignored-list", true, 42}, session(), 5);
       },
       "addVideo", "v-quick"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.operation());
    const auto bodies = sessionRequestBodies();
    ASSERT_FALSE(bodies.empty());
    // Every queue action binds afresh, so its form is always the first of its lounge session.
    EXPECT_EQ(formValue(bodies.back(), "req0__sc"), c.action);
    EXPECT_EQ(formValue(bodies.back(), "req0_videoId"), c.videoID);
    EXPECT_EQ(formValue(bodies.back(), "req0_listId"), std::nullopt);
    EXPECT_EQ(formValue(bodies.back(), "req0_currentTime"), std::nullopt);
  }
  EXPECT_EQ(statusRequests(), 1u);
  EXPECT_EQ(launches(), 1u);
  EXPECT_EQ(tokenRequests().size(), 1u);  // the lounge token stays while the screen id does

  run(controller->quickPlay({"v-play", "PL1", false, 90.0}, session(), 5));
  const auto play = sessionRequestBodies().back();
  EXPECT_EQ(formValue(play, "req0__sc"), "setPlaylist");
  EXPECT_EQ(formValue(play, "req0_videoId"), "v-play");
  EXPECT_EQ(formValue(play, "req0_listId"), "PL1");
  EXPECT_EQ(formValue(play, "req0_currentTime"), "90");
  EXPECT_EQ(statusRequests(), 1u);
}

TEST_F(CastYouTubeControllerTest, forceLaunchLaunchesForTheScreenIDStepAndAgainForTheStatusRequest) {
  start(testing::quietReceiver(), Policy::forceLaunch);

  run(controller->addToQueue("v1", session(), 5));
  EXPECT_EQ(launches(), 2u);
  EXPECT_EQ(statusRequests(), 1u);

  // Held now: only the screen-id step's own launch.
  run(controller->addToQueue("v2", session(), 5));
  EXPECT_EQ(launches(), 3u);
  EXPECT_EQ(statusRequests(), 1u);
}

// The lounge service forgot the session: bind once more and repeat the same request.
TEST_F(CastYouTubeControllerTest, expiredLoungeSessionIsBoundAgainAndTheRequestRepeated) {
  start();
  for (const int status : {400, 404}) {
    SCOPED_TRACE(status);
    const auto bindsBefore = lounge.bindCount();
    const auto requestsBefore = sessionRequestBodies().size();
    {
      std::lock_guard lock(lounge.mutex);
      lounge.sessionStatuses = {status};
    }
    run(controller->playNext("v1", session(), 5));
    EXPECT_EQ(lounge.bindCount(), bindsBefore + 2);  // the queue action's own bind, then the new one
    const auto bodies = sessionRequestBodies();
    ASSERT_EQ(bodies.size(), requestsBefore + 2);
    EXPECT_EQ(bodies[requestsBefore], bodies[requestsBefore + 1]);
    const auto repeat = loungeRequests().back();
    EXPECT_EQ(repeat.queryValue("SID"), "SID" + std::to_string(lounge.bindCount()));
    EXPECT_EQ(repeat.queryValue("RID"), "1");
  }

  // Expired again right after the new bind: that answer is final.
  {
    std::lock_guard lock(lounge.mutex);
    lounge.sessionStatuses = {404, 404};
  }
  EXPECT_EQ(failure(controller->clearQueue(session(), 5)), CastError::requestFailed(404, "Unknown SID"));
  EXPECT_EQ(statusRequests(), 1u);
}

TEST_F(CastYouTubeControllerTest, manualPolicyWithoutTheAppFailsBeforeSendingAnything) {
  start(testing::quietReceiver(), Policy::manual);

  EXPECT_EQ(failure(controller->playVideo("v1", std::nullopt, 0, session(), 5)),
            CastError::unsupportedNamespace("YouTube app is not ready for MDX messaging"));
  EXPECT_EQ(failure(controller->requestSessionStatus(session())),
            CastError::unsupportedNamespace("Controller namespace is not ready on the active app"));
  EXPECT_EQ(failure(controller->refreshSessionStatus(session(), 1)),
            CastError::unsupportedNamespace("Controller namespace is not ready on the active app"));
  EXPECT_EQ(launches(), 0u);
  EXPECT_EQ(statusRequests(), 0u);
  EXPECT_TRUE(loungeRequests().empty());

  // Once the app runs (launched by someone else), manual finds it ready.
  run(session().launchYouTube());
  ASSERT_TRUE(run(session().waitForNamespace(CastNamespace::youtubeMDX(), CastAppID::youtube(), 5, 0.05)));
  run(controller->addToQueue("v1", session(), 5));
  EXPECT_EQ(launches(), 1u);
  EXPECT_EQ(screenID(), "screen-1");
}

TEST_F(CastYouTubeControllerTest, statusWithoutAScreenIDFailsTheScreenIDStepAndClearsTheHeldOne) {
  auto options = testing::quietReceiver();
  options.mdxStatusData = {R"({"screenId":"screen-1"})", R"({"other":1})", R"({"screenId":7})"};
  start(std::move(options));

  EXPECT_EQ(run(controller->refreshSessionStatus(session(), 5)), SessionStatus{"screen-1"});
  EXPECT_EQ(run(controller->refreshSessionStatus(session(), 5)), SessionStatus{std::nullopt});
  EXPECT_EQ(screenID(), std::nullopt);

  // The last answer (a screenId that is no text) repeats: a refresh runs and finds none.
  EXPECT_EQ(failure(controller->addToQueue("v1", session(), 5)),
            CastError::invalidResponse("YouTube mdxSessionStatus did not include a screenId"));
  EXPECT_EQ(statusRequests(), 3u);
  EXPECT_TRUE(loungeRequests().empty());
}

TEST_F(CastYouTubeControllerTest, emptyScreenIDIsAppliedButRefreshedBeforeTheLounge) {
  auto options = testing::quietReceiver();
  options.mdxStatusData = {R"({"screenId":""})", R"({"screenId":"screen-2"})"};
  start(std::move(options));

  EXPECT_EQ(run(controller->refreshSessionStatus(session(), 5)), SessionStatus{""});
  EXPECT_EQ(screenID(), "");

  run(controller->addToQueue("v1", session(), 5));
  EXPECT_EQ(statusRequests(), 2u);
  ASSERT_EQ(tokenRequests().size(), 1u);
  EXPECT_EQ(tokenRequests()[0].body, "screen_ids=screen-2");
}

// Only an object "data" makes a status; anything else leaves the refresh waiting for its timer.
TEST_F(CastYouTubeControllerTest, refreshTimesOutWhenNoUsableStatusComes) {
  const std::vector<std::string> neverAStatus[] = {{R"("screen-1")"}, {"[]"}, {"null"}};
  for (const auto& data : neverAStatus) {
    SCOPED_TRACE(data[0]);
    auto options = testing::quietReceiver();
    options.mdxStatusData = data;
    start(std::move(options));
    EXPECT_EQ(failure(controller->refreshSessionStatus(session(), 0.3)),
              CastError::timeout("YouTube mdxSessionStatus"));
    EXPECT_EQ(statusRequests(), 1u);
    EXPECT_EQ(screenID(), std::nullopt);
  }

  auto unanswered = testing::quietReceiver();
  unanswered.neverAnswer = {"getMdxSessionStatus"};
  start(std::move(unanswered));
  EXPECT_EQ(failure(controller->playVideo("v1", std::nullopt, 0, session(), 0.3)),
            CastError::timeout("YouTube mdxSessionStatus"));
  EXPECT_TRUE(loungeRequests().empty());
}

TEST_F(CastYouTubeControllerTest, refreshWithoutTimeOutWaitsUntilCancelledAndThenLetsGo) {
  auto options = testing::quietReceiver();
  options.neverAnswer = {"getMdxSessionStatus"};
  start(std::move(options));

  boost::asio::cancellation_signal cancel;
  bool finished = false;
  std::exception_ptr error;
  boost::asio::co_spawn(harness->io, controller->refreshSessionStatus(session(), 0),
                        boost::asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, SessionStatus) {
                          finished = true;
                          error = e;
                        }));
  ASSERT_TRUE(testing::runUntil(harness->io, [&] { return statusRequests() == 1; }));
  // Well past any default: no timer runs.
  EXPECT_FALSE(testing::runUntil(
      harness->io, [&] { return finished; }, std::chrono::milliseconds(700)));

  cancel.emit(boost::asio::cancellation_type::terminal);
  ASSERT_TRUE(testing::runUntil(harness->io, [&] { return finished; }));
  EXPECT_TRUE(error);
  EXPECT_EQ(screenID(), std::nullopt);
}

TEST_F(CastYouTubeControllerTest, blankVideoIDFailsAfterTheScreenIDStepWithoutALoungeRequest) {
  start();
  for (const char* blank : {"", " \n"}) {
    EXPECT_EQ(failure(controller->addToQueue(blank, session(), 5)),
              CastError::invalidArgument("videoID must not be empty"));
    EXPECT_EQ(failure(controller->playVideo(blank, "PL1", 0, session(), 5)),
              CastError::invalidArgument("videoID must not be empty"));
  }
  EXPECT_EQ(launches(), 1u);
  EXPECT_EQ(statusRequests(), 1u);
  EXPECT_EQ(screenID(), "screen-1");
  EXPECT_TRUE(loungeRequests().empty());
}

TEST_F(CastYouTubeControllerTest, loungeAndSessionFailuresReachTheCallerUnchanged) {
  start();
  {
    std::lock_guard lock(lounge.mutex);
    lounge.tokenReply = LoopbackHTTPSServer::reply(500, "lounge down");
  }
  EXPECT_EQ(failure(controller->playVideo("v1", std::nullopt, 0, session(), 5)),
            CastError::requestFailed(500, "lounge down"));
  EXPECT_EQ(screenID(), "screen-1");  // the refreshed status stays applied

  // The public constructor trusts the system store only: the test CA's server is refused.
  // (Before the silent server below: a request that timed out there may still reach it later.)
  const auto before = loungeRequests().size();
  auto production = std::make_shared<CastYouTubeController>(harness->io.get_executor(), Policy::launchIfNeeded, 5,
                                                            loopback.server.origin());
  // Its client loads the system's CA store for each request: under AddressSanitizer, which
  // unwinds the stack of every allocation, that alone took over 20 s on a busy machine.
  EXPECT_EQ(failure(production->addToQueue("v1", session(), 5), std::chrono::seconds(120)).kind(),
            CastError::Kind::requestFailed);
  EXPECT_EQ(loungeRequests().size(), before);

  // The operation's time-out bounds each lounge request from then on (not the 60 s given at creation).
  auto patient = std::make_shared<CastYouTubeController>(harness->io.get_executor(), Policy::launchIfNeeded, 60,
                                                         loopback.client(), loopback.server.origin());
  {
    std::lock_guard lock(lounge.mutex);
    lounge.silent = true;
  }
  EXPECT_EQ(failure(patient->addToQueue("v1", session(), 0.5)), CastError::timeout("YouTube MDX HTTP request"));
  {
    std::lock_guard lock(lounge.mutex);
    lounge.silent = false;
  }

  // Without a channel, whatever the stored status says: the first send fails.
  run(session().disconnect(CastSession::DisconnectReason::requested));
  auto fresh = std::make_shared<CastYouTubeController>(harness->io.get_executor(), Policy::launchIfNeeded, 5,
                                                       loopback.client(), loopback.server.origin());
  EXPECT_EQ(failure(fresh->addToQueue("v1", session(), 5)), CastError::disconnected());
}

TEST_F(CastYouTubeControllerTest, unregisteredControllerDoesNotApplyTheAnswerToItsStatusRequest) {
  start();
  testing::StreamCollector<CastSession::NamespaceEvent> seen(
      harness->io, run(session().namespaceEvents(CastNamespace::youtubeMDX())));

  run(controller->requestSessionStatus(session()));

  ASSERT_TRUE(testing::runUntil(harness->io, [&] { return seen.size() == 1; }));
  EXPECT_EQ(screenID(), std::nullopt);
  seen.stop();
}

// Registered, the controller applies every status message the session delivers, its own
// answers included, and each new screen id starts a new lounge session.
TEST_F(CastYouTubeControllerTest, registeredControllerAppliesStatusMessagesFromTheSession) {
  auto options = testing::quietReceiver();
  options.mdxStatusData = {R"({"screenId":"screen-1"})", R"({"screenId":"screen-2"})"};
  start(std::move(options));
  const auto token = run(session().registerController(controller));

  run(controller->requestSessionStatus(session()));
  ASSERT_TRUE(testing::runUntil(harness->io, [&] { return screenID() == "screen-1"; }));
  run(controller->addToQueue("v1", session(), 5));
  EXPECT_EQ(statusRequests(), 1u);

  run(controller->requestSessionStatus(session()));
  ASSERT_TRUE(testing::runUntil(harness->io, [&] { return screenID() == "screen-2"; }));
  run(controller->addToQueue("v2", session(), 5));
  EXPECT_EQ(statusRequests(), 2u);
  const auto tokens = tokenRequests();
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[1].body, "screen_ids=screen-2");

  run(session().unregisterController(token));
  EXPECT_EQ(screenID(), std::nullopt);  // forgotten on the way out
  run(controller->requestSessionStatus(session()));
  ASSERT_TRUE(testing::runUntil(harness->io, [&] { return statusRequests() == 3; }));
  EXPECT_FALSE(testing::runUntil(
      harness->io, [&] { return screenID().has_value(); }, std::chrono::milliseconds(300)));
}

TEST_F(CastYouTubeControllerTest, registeredControllerForgetsTheScreenIDWhenTheSessionDisconnects) {
  start();
  const auto token = run(session().registerController(controller));
  run(controller->refreshSessionStatus(session(), 5));
  run(controller->addToQueue("v1", session(), 5));

  run(session().disconnect(CastSession::DisconnectReason::requested));
  ASSERT_TRUE(testing::runUntil(harness->io, [&] { return !screenID().has_value(); }));

  // The next operation after reconnecting asks the receiver again and gets a new lounge token.
  harness->connect();
  run(controller->addToQueue("v2", session(), 5));
  EXPECT_EQ(statusRequests(), 2u);
  EXPECT_EQ(tokenRequests().size(), 2u);
  EXPECT_EQ(screenID(), "screen-1");

  run(session().unregisterController(token));
}

// Connected and reconnected keep the screen id; disconnected and error forget it.
TEST_F(CastYouTubeControllerTest, connectionEventsThatEndTheChannelForgetTheScreenID) {
  start();
  using Event = CastSession::ConnectionEvent;
  const std::pair<Event, std::optional<std::string>> cases[] = {
      {Event::connected(), "screen-1"},
      {Event::reconnected(), "screen-1"},
      {Event::disconnected(CastSession::DisconnectReason::requested), std::nullopt},
      {Event::disconnected(std::nullopt), std::nullopt},
      {Event::error(CastError::disconnected()), std::nullopt},
  };
  for (const auto& [event, expected] : cases) {
    run(controller->refreshSessionStatus(session(), 5));
    run(controller->handleConnectionEvent(event, session()));
    EXPECT_EQ(screenID(), expected) << static_cast<int>(event.kind());
  }
}

}  // namespace
}  // namespace beamwright
