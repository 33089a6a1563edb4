// Receiver commands as the scripted receiver logs them: exact JSON, route and
// request id.

#include "Controllers/ControllerTestSession.hpp"

#include "Beamwright/Internal/Commanding/Testing/RecordingCastCommandTransport.hpp"

namespace beamwright {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using testing::castErrorOf;
using testing::ControllerTestSession;
using testing::runAwaitable;

TEST(CastReceiverController, everyCommandGoesToTheReceiverWithItsExactPayload) {
  ControllerTestSession session;
  session.connect();
  auto& receiver = *session.receiverController;
  struct Case {
    const char* name;
    std::function<asio::awaitable<CastRequestID>()> command;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"getStatus", [&] { return receiver.getStatus(); }, R"({"type":"GET_STATUS"})"},
      {"launch", [&] { return receiver.launch(CastAppID("CC1AD845")); }, R"({"type":"LAUNCH","appId":"CC1AD845"})"},
      {"stop without id", [&] { return receiver.stop(std::nullopt); }, R"({"type":"STOP"})"},
      {"stop", [&] { return receiver.stop(CastAppSessionID("session-1")); },
       R"({"type":"STOP","sessionId":"session-1"})"},
      {"availability",
       [&] {
         return receiver.getAppAvailability({CastAppID("CC1AD845"), CastAppID("233637DE")});
       },
       R"({"type":"GET_APP_AVAILABILITY","appId":["CC1AD845","233637DE"]})"},
      {"empty availability", [&] { return receiver.getAppAvailability({}); },
       R"({"type":"GET_APP_AVAILABILITY","appId":[]})"},
      {"volume", [&] { return receiver.setVolume(1.5); }, R"({"type":"SET_VOLUME","volume":{"level":1.5}})"},
      {"mute", [&] { return receiver.setMuted(true); }, R"({"type":"SET_VOLUME","volume":{"muted":true}})"},
  };
  std::int64_t expectedID = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = runAwaitable(session.io, c.command());
    EXPECT_EQ(id, CastRequestID(++expectedID)) << "ids count on without gaps";
    const auto frame = session.frameWithID(id);
    EXPECT_EQ(frame.namespace_, "urn:x-cast:com.google.cast.receiver");
    EXPECT_EQ(frame.sourceID, "sender-0");
    EXPECT_EQ(frame.destinationID, "receiver-0");
    EXPECT_EQ(session.payloadOf(frame, id), json::parse(c.expected));
  }
}

// The device's answer is not waited for: an unanswered command still returns its id.
TEST(CastReceiverController, commandsReturnWithoutWaitingForTheDevice) {
  auto options = ControllerTestSession::quiet();
  options.neverAnswer = {"GET_STATUS"};
  options.invalidRequest = {"LAUNCH"};
  ControllerTestSession session(options);
  session.connect();
  EXPECT_EQ(runAwaitable(session.io, session.receiverController->getStatus()), CastRequestID(1));
  EXPECT_EQ(runAwaitable(session.io, session.receiverController->launch(CastAppID("CC1AD845"))), CastRequestID(2))
      << "an error reply reaches nobody";
  session.frameWithID(CastRequestID(2));
}

// A launch that awaits the device: the status answering it, the device's refusal, or
// silence past the launch's own time-out.
TEST(CastReceiverController, launchAndAwaitReplyEndsWithTheDevicesAnswer) {
  {
    ControllerTestSession session(ControllerTestSession::quiet());
    session.connect();
    const auto answer =
        runAwaitable(session.io, session.receiverController->launchAndAwaitReply(CastAppID("CC1AD845")));
    ASSERT_TRUE(answer && answer->app);
    EXPECT_EQ(answer->app->appID, CastAppID("CC1AD845"));
    EXPECT_EQ(answer->app->sessionID, CastAppSessionID("session-1")) << "the session the answer names";
    const auto& status = session.store->receiverStatus();
    ASSERT_TRUE(status && status->app);
    EXPECT_EQ(status->app->appID, CastAppID("CC1AD845")) << "the answer still reaches the session state";
  }
  {
    auto options = ControllerTestSession::quiet();
    options.launchError = "NOT_FOUND";
    ControllerTestSession session(options);
    session.connect();
    EXPECT_EQ(castErrorOf(session.io, session.receiverController->launchAndAwaitReply(CastAppID("CC1AD845"))),
              CastError::requestFailed(std::nullopt, "NOT_FOUND"));
  }
  auto options = ControllerTestSession::quiet();
  options.neverAnswer = {"LAUNCH"};
  ControllerTestSession session(options);
  session.connect();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(castErrorOf(session.io, session.receiverController->launchAndAwaitReply(CastAppID("CC1AD845"), 0.3)),
            CastError::timeout("cast request reply"));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(10)) << "its own time-out, not the command time-out";
}

// Ids are the session's: consecutive across the three controllers, and a
// command that fails on a closed channel still uses its id.
TEST(CastReceiverController, requestIDsAreSharedAcrossControllersAndFailedOnesAreSkipped) {
  ControllerTestSession session;
  session.connect();
  EXPECT_EQ(runAwaitable(session.io, session.receiverController->getStatus()), CastRequestID(1));
  EXPECT_EQ(runAwaitable(session.io, session.multizone->getStatus()), CastRequestID(2));
  EXPECT_EQ(runAwaitable(session.io, session.media->setVolume(0.2)), CastRequestID(3));

  runAwaitable(session.io, session.transport->disconnect());
  EXPECT_EQ(castErrorOf(session.io, session.receiverController->setMuted(false)), CastError::disconnected());
  session.connect();
  const auto next = runAwaitable(session.io, session.receiverController->getStatus());
  EXPECT_EQ(next, CastRequestID(5));
  session.frameWithID(next);
}

// A device sends each receiver status to every sender with the id of the request that caused it,
// and another sender numbers its requests as it likes: a status with our LAUNCH's id answers it only
// when it names the application launched. Its GET_STATUS answer (naming none, or what runs) or its
// LAUNCH of another application leaves ours waiting; a refusal with our id is ours.
TEST(CastReceiverController, onlyAStatusNamingTheLaunchedApplicationAnswersTheLaunch) {
  struct Case {
    const char* what;
    const char* applications;  // the status's "applications", JSON
    bool answers;
  };
  const std::vector<Case> cases{
      {"none running", "[]", false},
      {"another application",
       R"([{"appId":"233637DE","displayName":"YouTube","sessionId":"session-9","transportId":"web-9"}])", false},
      {"no application list", "null", false},
      {"ours",
       R"([{"appId":"CC1AD845","displayName":"Default Media Receiver","sessionId":"session-1","transportId":"web-1"}])",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asio::io_context io;
    auto transport = std::make_shared<testing::RecordingCastCommandTransport>();
    auto dispatcher =
        std::make_shared<CastCommandDispatcher>(io.get_executor(), transport, CastEndpointID("sender-0"), 10);
    CastReceiverController receiver(io.get_executor(), dispatcher);
    bool finished = false;
    std::optional<CastReceiverStatus> answer;
    asio::co_spawn(io, receiver.launchAndAwaitReply(CastAppID("CC1AD845")),
                   [&](std::exception_ptr error, std::optional<CastReceiverStatus> status) {
                     finished = !error;
                     answer = std::move(status);
                   });
    ASSERT_TRUE(testing::runUntil(io, [&] { return transport->sent.size() == 1; }));
    const auto id = std::to_string(dispatcher->lastRequestID().rawValue());
    std::string status = R"({"volume":{"level":0.5,"muted":false})";
    if (std::string(c.applications) != "null") status += std::string(R"(,"applications":)") + c.applications;
    status += "}";
    const CastInboundMessage toAll{{CastEndpointID("receiver-0"), CastEndpointID("*"), CastNamespace::receiver()},
                                   R"({"type":"RECEIVER_STATUS","requestId":)" + id + R"(,"status":)" + status + "}"};
    EXPECT_EQ(dispatcher->consumeInboundMessage(toAll), c.answers);
    io.poll();
    EXPECT_EQ(finished, c.answers);
    if (c.answers) {
      ASSERT_TRUE(answer && answer->app);
      EXPECT_EQ(answer->app->sessionID, CastAppSessionID("session-1"));
      continue;
    }
    // Still waiting: the device's refusal, sent to us alone, ends it.
    const CastInboundMessage refusal{
        {CastEndpointID("receiver-0"), CastEndpointID("sender-0"), CastNamespace::receiver()},
        R"({"type":"LAUNCH_ERROR","reason":"NOT_FOUND","requestId":)" + id + "}"};
    EXPECT_TRUE(dispatcher->consumeInboundMessage(refusal));
    io.poll();
    EXPECT_EQ(dispatcher->pendingReplyCount(), 0U);
  }
}

}  // namespace
}  // namespace beamwright
