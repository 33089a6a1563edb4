/*
 * Drives the YouTube lounge web session against a local HTTPS server that answers from
 * LoungeScript, and checks the requests sent and the state kept. The normal path is
 * updateScreenID, then getLoungeToken (a token batch request), then bind (which yields SID and
 * gsessionid), then session requests such as setPlaylist or queue actions that carry those ids.
 * Each fixture step runs one awaitable to completion on io, so requests and state can be inspected
 * between steps. Other tests cover refused replies, the single rebind on 400 or 404, error texts
 * and which operations fetch a token or bind first.
 */
#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeMDXWebSession.hpp"

#include "Controllers/YouTube/YouTubeLoopback.hpp"
#include "Support/AsyncTestSupport.hpp"

#include "Beamwright/Public/Core/CastError.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <deque>
#include <functional>
#include <mutex>

namespace beamwright {
namespace {

using testing::LoopbackHTTPSServer;
using testing::YouTubeLoopback;
using Request = LoopbackHTTPSServer::Request;
using Query = std::vector<std::pair<std::string, std::string>>;

constexpr const char* loungeTokenPath = "/api/lounge/pairing/get_lounge_token_batch";
constexpr const char* bindPath = "/api/lounge/bc/bind";

// Builds a bind reply: a first line, then entries whose "c" entry holds the SID and whose "S"
// entry holds the gsessionid, which is where the session reads them.
std::string bindReply(const std::string& sid, const std::string& gsessionID) {
  return R"(123
[[0,["c",")" +
         sid + R"(","",8]],[1,["S",")" + gsessionID + R"("]],[2,["loungeStatus",{}]]])";
}

// The lounge service's side: scripted replies per kind of request, read on the server's thread.
struct LoungeScript {
  // answer takes this lock because it runs on the server's thread.
  std::mutex mutex;
  std::string tokenReply = LoopbackHTTPSServer::reply(200, R"({"screens":[{"loungeToken":"LT1","screenId":"s"}]})");
  // Replies used for binds in order; when empty, bind number n is answered 200 with SIDn and GSn.
  std::deque<std::string> bindReplies;
  std::deque<std::string> sessionReplies;  // then 200 ""
  // Counts every bind request, queued or generated, and names the generated ids, so the first
  // default bind gives SID1 and GS1.
  int binds = 0;

  std::string answer(const Request& request) {
    std::lock_guard lock(mutex);
    if (request.path == loungeTokenPath) return tokenReply;
    // Any request other than the token batch that carries no SID is treated as a bind; one with
    // SID is a session request.
    if (!request.queryValue("SID")) {
      ++binds;
      if (bindReplies.empty()) {
        return LoopbackHTTPSServer::reply(200, bindReply("SID" + std::to_string(binds), "GS" + std::to_string(binds)));
      }
      auto reply = bindReplies.front();
      bindReplies.pop_front();
      return reply;
    }
    // Session requests with nothing queued get an empty 200, so tests queue only the replies they
    // care about.
    if (sessionReplies.empty()) return LoopbackHTTPSServer::reply(200, "");
    auto reply = sessionReplies.front();
    sessionReplies.pop_front();
    return reply;
  }
};

class CastYouTubeMDXWebSessionTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so script exists before loopback's handler can call
  // it, and io and loopback exist before session uses them.
  CastYouTubeMDXWebSessionTest()
      : loopback([this](const Request& request) { return std::optional(script.answer(request)); }),
        session(boost::asio::make_strand(io), loopback.client(), 5, loopback.server.origin()) {}

  void run(boost::asio::awaitable<void> step) { testing::runAwaitable(io, std::move(step)); }

  // Returns the CastError a step throws. A step that completes is recorded as a test failure, and
  // disconnected is returned only to give the caller a value.
  CastError failure(boost::asio::awaitable<void> step) {
    try {
      run(std::move(step));
    } catch (const CastError& error) {
      return error;
    }
    ADD_FAILURE() << "the step did not fail";
    return CastError::disconnected();
  }

  // state is an awaitable too, so it is run on io like any other step.
  CastYouTubeMDXWebSession::State state() { return testing::runAwaitable(io, session.state()); }

  // Brings the session to a bound state with three requests: screen id, token batch and one bind.
  void bound() {
    run(session.updateScreenID("screen-1"));
    run(session.getLoungeToken());
    run(session.bind());
  }

  std::vector<Request> requests() { return loopback.server.requests(); }

  LoungeScript script;
  YouTubeLoopback loopback;
  boost::asio::io_context io;
  CastYouTubeMDXWebSession session;
};

TEST_F(CastYouTubeMDXWebSessionTest, playFlowSendsTokenBatchBindAndSetPlaylistWithTheirFields) {
  run(session.updateScreenID("screen-1"));
  run(session.getLoungeToken());
  run(session.bind());
  run(session.initializeQueue("dQw4w9WgXcQ", "", "12.5"));

  const auto seen = requests();
  // initializeQueue neither fetches a token nor binds again because both are already held, so only
  // three requests go out.
  ASSERT_EQ(seen.size(), 3u);
  const auto origin = loopback.server.origin() + "/";
  for (const auto& request : seen) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("origin"), origin);
    EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
  }

  EXPECT_EQ(seen[0].path, loungeTokenPath);
  EXPECT_FALSE(seen[0].hasQuery);
  EXPECT_EQ(seen[0].body, "screen_ids=screen-1");
  // The token request is sent before any token exists, so it carries no token header.
  EXPECT_EQ(seen[0].header("x-youtube-loungeid-token"), std::nullopt);

  EXPECT_EQ(seen[1].path, bindPath);
  // A bind sends RID 0 and neither SID nor gsessionid; each later request raises RID by one.
  EXPECT_EQ(seen[1].query, (Query{{"RID", "0"}, {"VER", "8"}, {"CVER", "1"}}));
  EXPECT_EQ(seen[1].header("x-youtube-loungeid-token"), "LT1");
  EXPECT_EQ(
      seen[1].body,
      "app=ios&device=REMOTE_CONTROL&id=aaaaaaaaaaaaaaaaaaaaaaaaaa&mdx-version=3&name=Beamwright&pairing_type=cast");

  EXPECT_EQ(seen[2].path, bindPath);
  // The session request carries SID1 and GS1 from the bind reply and RID 1, the value after the
  // bind's 0.
  EXPECT_EQ(seen[2].query, (Query{{"SID", "SID1"}, {"gsessionid", "GS1"}, {"RID", "1"}, {"VER", "8"}, {"CVER", "1"}}));
  EXPECT_EQ(seen[2].header("x-youtube-loungeid-token"), "LT1");
  EXPECT_EQ(seen[2].body,
            "count=1&req0__sc=setPlaylist&req0_audioOnly=false&req0_currentIndex=-1&req0_currentTime=12.5&req0_listId="
            "&req0_videoId=dQw4w9WgXcQ");

  const auto now = state();
  EXPECT_EQ(now.loungeToken, "LT1");
  EXPECT_EQ(now.sid, "SID1");
  EXPECT_EQ(now.gsessionID, "GS1");
  EXPECT_EQ(now.rid, 2);  // the bind reset it to 0; bind and session request counted
  // requestCount counts only the setPlaylist request, not the token request or the bind.
  EXPECT_EQ(now.requestCount, 1);
}

TEST_F(CastYouTubeMDXWebSessionTest, tokenBatchRepliesThatCarryNoTokenAreRefused) {
  const std::string noToken = "YouTube lounge token batch response did not include a lounge token";
  const std::string undecodable = "Failed decoding YouTube lounge token batch response";
  // An empty screens list, or an empty first token, counts as a missing token, and the second
  // entry is not tried. Malformed JSON, a wrong top-level key, any entry without loungeToken and
  // non-UTF-8 bytes count as undecodable.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"screens":[]})", noToken},
      {R"({"screens":[{"loungeToken":""},{"loungeToken":"second"}]})", noToken},
      {R"({"screens":[{"loungeToken":"LT1"})", undecodable},  // cut short
      {R"({"screen":[{"loungeToken":"LT1"}]})", undecodable},
      {R"({"screens":[{"loungeToken":"LT1"},{"other":1}]})", undecodable},
      {"\xFF\xFE", undecodable},
  };
  run(session.updateScreenID("screen-1"));
  for (const auto& [body, message] : cases) {
    script.tokenReply = LoopbackHTTPSServer::reply(200, body, "application/json");
    EXPECT_EQ(failure(session.getLoungeToken()), CastError::invalidResponse(message)) << body;
    // A refused reply leaves no token behind.
    EXPECT_EQ(state().loungeToken, std::nullopt) << body;
  }

  // With two usable tokens, the first one is taken.
  script.tokenReply = LoopbackHTTPSServer::reply(200, R"({"screens":[{"loungeToken":"A"},{"loungeToken":"B"}]})");
  run(session.getLoungeToken());
  EXPECT_EQ(state().loungeToken, "A");
}

TEST_F(CastYouTubeMDXWebSessionTest, missingScreenIDOrTokenFailsBeforeSending) {
  // An empty screen id counts as missing, and a missing token fails bind and session requests; all
  // of these throw before anything is sent.
  EXPECT_EQ(failure(session.getLoungeToken()), CastError::invalidArgument("YouTube screen ID is unavailable"));
  run(session.updateScreenID(""));
  EXPECT_EQ(failure(session.getLoungeToken()), CastError::invalidArgument("YouTube screen ID is unavailable"));
  EXPECT_EQ(failure(session.bind()), CastError::invalidResponse("YouTube lounge token is unavailable"));
  EXPECT_EQ(failure(session.initializeQueue("v", "", "0")),
            CastError::invalidResponse("YouTube lounge token is unavailable"));
  EXPECT_TRUE(requests().empty());

  // A screen id of spaces is sent as it is.
  run(session.updateScreenID("  "));
  run(session.getLoungeToken());
  // The spaces pass the emptiness check and are form-encoded as "+".
  EXPECT_EQ(requests().at(0).body, "screen_ids=++");
}

TEST_F(CastYouTubeMDXWebSessionTest, bindRepliesWithoutAnIdentifierStoreNeither) {
  bound();
  // A reply naming only one of SID and gsessionid, or neither, fails the bind; the empty reply
  // fails on the SID check first. In every case the ids from the earlier bind stay in place.
  const std::pair<std::string, std::string> cases[] = {
      {R"([[0,["c","NEW","",8]]])", "YouTube bind response did not include gsessionid"},
      {R"([[1,["S","NEWGS"]]])", "YouTube bind response did not include SID"},
      {"", "YouTube bind response did not include SID"},
  };
  for (const auto& [body, message] : cases) {
    script.bindReplies.push_back(LoopbackHTTPSServer::reply(200, body));
    EXPECT_EQ(failure(session.bind()), CastError::invalidResponse(message)) << body;
    const auto now = state();
    EXPECT_EQ(now.sid, "SID1") << body;
    EXPECT_EQ(now.gsessionID, "GS1") << body;
    EXPECT_EQ(now.rid, 1) << body;  // reset by the bind, then counted for its 2xx reply
    EXPECT_EQ(now.requestCount, 0) << body;
  }
}

// A lounge session the service no longer knows answers 400 or 404: bind once more and
// repeat the request with the new session's identifiers, but never twice.
TEST_F(CastYouTubeMDXWebSessionTest, sessionRequestRebindsOnceOnEachExpiredSessionStatus) {
  // script.binds is not reset between iterations, so the expected new ids are derived from
  // bindsBefore rather than fixed.
  for (const int status : {400, 404}) {
    SCOPED_TRACE(status);
    run(session.reset());
    bound();
    const auto before = requests().size();
    const int bindsBefore = script.binds;
    script.sessionReplies.push_back(LoopbackHTTPSServer::reply(status, "Unknown SID"));

    run(session.initializeQueue("video", "list", "0"));

    const auto seen = requests();
    ASSERT_EQ(seen.size(), before + 3);  // request, bind, repeat
    const auto& first = seen[before];
    const auto& rebind = seen[before + 1];
    const auto& repeat = seen[before + 2];
    EXPECT_EQ(rebind.query, (Query{{"RID", "0"}, {"VER", "8"}, {"CVER", "1"}}));
    // The rebind is the next bind after bindsBefore; in the first iteration bindsBefore is 1, so
    // the repeat carries SID2 and GS2.
    const auto newSID = "SID" + std::to_string(bindsBefore + 1);
    const auto newGS = "GS" + std::to_string(bindsBefore + 1);
    EXPECT_EQ(repeat.query, (Query{{"SID", newSID}, {"gsessionid", newGS}, {"RID", "1"}, {"VER", "8"}, {"CVER", "1"}}));
    EXPECT_EQ(repeat.body, first.body);  // the form keeps its "req0" prefix
    const auto now = state();
    EXPECT_EQ(now.sid, newSID);
    // After the rebind, RID and requestCount read as though only the repeat had been sent: RID 2
    // and one request.
    EXPECT_EQ(now.rid, 2);
    EXPECT_EQ(now.requestCount, 1);

    // Expired again right after the new bind: that answer is final.
    script.sessionReplies.push_back(LoopbackHTTPSServer::reply(status, ""));
    script.sessionReplies.push_back(LoopbackHTTPSServer::reply(status, "still unknown"));
    EXPECT_EQ(failure(session.initializeQueue("video", "list", "0")),
              CastError::requestFailed(status, "still unknown"));
    EXPECT_EQ(script.binds, bindsBefore + 2);
  }
}

TEST_F(CastYouTubeMDXWebSessionTest, otherFailureStatusesAreNeitherRebindNorRetried) {
  bound();
  const auto before = requests().size();
  // 500 is not an expired-session status, so nothing is re-sent; the empty body gives the fixed
  // default message.
  script.sessionReplies.push_back(LoopbackHTTPSServer::reply(500, ""));
  EXPECT_EQ(failure(session.initializeQueue("v", "", "0")),
            CastError::requestFailed(500, "YouTube MDX request failed"));
  EXPECT_EQ(requests().size(), before + 1);

  // A token or bind request answered 404 fails at once.
  script.bindReplies.push_back(LoopbackHTTPSServer::reply(404, "gone"));
  EXPECT_EQ(failure(session.bind()), CastError::requestFailed(404, "gone"));
  script.tokenReply = LoopbackHTTPSServer::reply(404, "");
  EXPECT_EQ(failure(session.getLoungeToken()), CastError::requestFailed(404, "YouTube MDX request failed"));
  // Three requests in all: the failed session request, the bind and the token request, each sent
  // once.
  EXPECT_EQ(requests().size(), before + 3);
}

TEST_F(CastYouTubeMDXWebSessionTest, errorMessageIsTheBodysFirst512BytesAsText) {
  bound();
  // "é" (2 bytes) straddles byte 512: its cut first byte reads as U+FFFD.
  const std::string body = std::string(511, 'a') + "\xC3\xA9" + std::string(87, 'b');
  script.sessionReplies.push_back(LoopbackHTTPSServer::reply(503, body));
  // 503 is not an expired-session status either, so the body becomes the error text after being
  // cut to 512 bytes and made valid UTF-8.
  EXPECT_EQ(failure(session.initializeQueue("v", "", "0")),
            CastError::requestFailed(503, std::string(511, 'a') + "\xEF\xBF\xBD"));
}

TEST_F(CastYouTubeMDXWebSessionTest, queueActionBindsAfreshAndFetchesATokenOnlyWhenSomethingIsMissing) {
  run(session.updateScreenID("screen-1"));
  // With a screen id but no token, queueAction first fetches a token and then binds before sending
  // its form.
  run(session.queueAction("v1", "addVideo"));
  auto seen = requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, loungeTokenPath);
  EXPECT_EQ(seen[1].query.at(0).first, "RID");  // bind
  EXPECT_EQ(seen[2].body, "count=1&req0__sc=addVideo&req0_videoId=v1");
  // RID 1 shows the session request followed the bind's RID 0.
  EXPECT_EQ(seen[2].queryValue("RID"), "1");

  // Even with a session in place, queueAction binds anew; the token it already holds is reused.
  run(session.queueAction("", "clearPlaylist"));
  seen = requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[3].queryValue("SID"), std::nullopt);  // a bind, no token fetch
  // SID2 comes from the second generated bind reply.
  EXPECT_EQ(seen[4].queryValue("SID"), "SID2");
  // An empty video id is sent as an empty field, not left out.
  EXPECT_EQ(seen[4].body, "count=1&req0__sc=clearPlaylist&req0_videoId=");
}

TEST_F(CastYouTubeMDXWebSessionTest, screenIDChangeClearsTheSessionButTheSameValueKeepsIt) {
  // Setting the same screen id again keeps the session; only a different value clears the token,
  // SID, gsessionid and RID.
  bound();
  run(session.updateScreenID("screen-1"));
  EXPECT_EQ(state().sid, "SID1");

  run(session.updateScreenID("screen-2"));
  const auto now = state();
  EXPECT_EQ(now.screenID, "screen-2");
  EXPECT_EQ(now.loungeToken, std::nullopt);
  EXPECT_EQ(now.sid, std::nullopt);
  EXPECT_EQ(now.gsessionID, std::nullopt);
  EXPECT_EQ(now.rid, 0);
  // With the token cleared, a session request fails before sending.
  EXPECT_EQ(failure(session.initializeQueue("v", "", "0")),
            CastError::invalidResponse("YouTube lounge token is unavailable"));
}

TEST_F(CastYouTubeMDXWebSessionTest, controllerOperationsPostTheirActionAndCheckTheVideoFirst) {
  run(session.updateScreenID("screen-1"));
  using Operation = std::function<boost::asio::awaitable<void>(CastYouTubeMDXWebSession&, std::string)>;
  const std::pair<Operation, std::string> cases[] = {
      {[](auto& s, std::string v) { return s.addToQueue(std::move(v)); }, "addVideo"},
      {[](auto& s, std::string v) { return s.playNext(std::move(v)); }, "insertVideo"},
      {[](auto& s, std::string v) { return s.removeVideo(std::move(v)); }, "removeVideo"},
  };
  for (const auto& [operation, action] : cases) {
    const auto before = requests().size();
    // A value of only white space counts as empty, and the refusal comes before any request.
    EXPECT_EQ(failure(operation(session, " \n")), CastError::invalidArgument("videoID must not be empty")) << action;
    EXPECT_EQ(requests().size(), before) << action;
    run(operation(session, "v1"));
    EXPECT_EQ(requests().back().body, "count=1&req0__sc=" + action + "&req0_videoId=v1");
  }
  // clearPlaylist takes no video and sends an empty videoId field.
  run(session.clearPlaylist());
  EXPECT_EQ(requests().back().body, "count=1&req0__sc=clearPlaylist&req0_videoId=");

  const auto before = requests().size();
  EXPECT_EQ(failure(session.playVideo("", "list", "0")), CastError::invalidArgument("videoID must not be empty"));
  // A nullopt list id becomes an empty listId field; with no token yet, playVideo fetches one and
  // binds before setPlaylist.
  run(session.playVideo("v2", std::nullopt, "90"));
  const auto seen = requests();
  ASSERT_EQ(seen.size(), before + 3);  // token, bind, setPlaylist
  EXPECT_EQ(seen[before].path, loungeTokenPath);
  EXPECT_EQ(seen.back().body,
            "count=1&req0__sc=setPlaylist&req0_audioOnly=false&req0_currentIndex=-1&req0_currentTime=90&req0_listId="
            "&req0_videoId=v2");
}

TEST(CastYouTubeMDXWebSession, requireNonEmptyRefusesBlankValues) {
  EXPECT_THROW(
      {
        try {
          CastYouTubeMDXWebSession::requireNonEmpty(" \n", "videoID");
        } catch (const CastError& error) {
          EXPECT_EQ(error, CastError::invalidArgument("videoID must not be empty"));
          throw;
        }
      },
      CastError);
  // Surrounding spaces do not make a value blank when there is text between them.
  EXPECT_NO_THROW(CastYouTubeMDXWebSession::requireNonEmpty(" abc ", "videoID"));
}

}  // namespace
}  // namespace beamwright
