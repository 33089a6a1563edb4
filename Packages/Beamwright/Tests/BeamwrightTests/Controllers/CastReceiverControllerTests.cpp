// Receiver commands as the scripted receiver logs them: exact JSON, route and
// request id.

#include "Controllers/ControllerTestSession.hpp"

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

}  // namespace
}  // namespace beamwright
