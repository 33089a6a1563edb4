/*
 * Runs the lounge web session as a fixed chain. A screen id is traded for a lounge token
 * (getLoungeTokenOnStrand), the token for a SID and gsessionid (bindOnStrand), and those for
 * session requests (postSessionRequest). Every POST goes through doPost to the shared HTTP client.
 * All mutable data sits in state_, which is read or written only inside coroutines started with
 * onExecutor on executor_, so the public methods are thin wrappers that hop there first. doPost
 * owns the counters: rid rises after every 2xx reply and requestCount after every successful
 * session request, while a bind resets both to zero before it sends.
 */
#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeMDXWebSession.hpp"

#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeLoungeText.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONParser.hpp"
#include "Beamwright/Internal/Support/OnExecutor.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

#include <boost/json/value.hpp>

namespace beamwright {

namespace asio = boost::asio;

namespace {

constexpr const char* loungeTokenBatchPath = "/api/lounge/pairing/get_lounge_token_batch";
constexpr const char* bindPath = "/api/lounge/bc/bind";
// Cap on how much of a failed reply's body becomes the error message.
constexpr std::size_t errorMessageBytes = 512;

// Form fields of every bind POST, held in a function-local static so the map is built once, on
// first use.
const std::map<std::string, std::string>& bindData() {
  static const std::map<std::string, std::string> form{
      {"device", "REMOTE_CONTROL"}, {"id", "aaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"name", "Beamwright"},       {"mdx-version", "3"},
      {"pairing_type", "cast"},     {"app", "ios"},
  };
  return form;
}

bool isAbsentOrEmpty(const std::optional<std::string>& value) { return !value || value->empty(); }

// The first screen's token; nullopt when the reply is no token batch at all.
std::optional<std::optional<std::string>> decodeFirstLoungeToken(const std::string& body) {
  boost::json::value document;
  try {
    document = JSONParser::parse(body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto* object = document.if_object();
  const auto* screens = object ? object->if_contains("screens") : nullptr;
  if (!screens || !screens->is_array()) return std::nullopt;
  // Every entry must carry a text "loungeToken", not just the first, so one bad entry fails the
  // whole batch. An empty "screens" array yields an engaged outer optional holding nullopt, which
  // the caller reports as a batch without a token rather than as a decode failure.
  std::optional<std::string> first;
  bool isFirst = true;
  for (const auto& screen : screens->get_array()) {
    const auto* fields = screen.if_object();
    const auto* token = fields ? fields->if_contains("loungeToken") : nullptr;
    if (!token || !token->is_string()) return std::nullopt;
    if (isFirst) first = std::string(token->get_string());
    isFirst = false;
  }
  return first;
}

}  // namespace

CastYouTubeMDXWebSession::CastYouTubeMDXWebSession(asio::any_io_executor executor,
                                                   std::shared_ptr<CastYouTubeHTTPClient> httpClient,
                                                   double timeoutSeconds, std::string webOrigin)
    : executor_(std::move(executor)), httpClient_(std::move(httpClient)), webOrigin_(std::move(webOrigin)) {
  state_.timeout = timeoutSeconds;
}

void CastYouTubeMDXWebSession::requireNonEmpty(const std::string& value, const std::string& name) {
  // isBlankText also counts Unicode white space, so an id made only of such characters is rejected
  // like an empty one.
  if (isBlankText(value)) {
    throw CastError::invalidArgument(name + " must not be empty");
  }
}

// Leaves screenID and timeout alone and drops only what was derived from the screen id. The
// counters restart, so the next request goes out with RID 0.
void CastYouTubeMDXWebSession::clearSession() {
  state_.loungeToken.reset();
  state_.gsessionID.reset();
  state_.sid.reset();
  state_.rid = 0;
  state_.requestCount = 0;
}

asio::awaitable<void> CastYouTubeMDXWebSession::updateScreenID(std::optional<std::string> screenID) {
  // The lambda uses parameters, not captures. A coroutine copies its parameters into its frame,
  // while captures live in the lambda object, which is gone once this statement ends. The other
  // wrappers follow the same pattern.
  auto step = [](CastYouTubeMDXWebSession* self, std::optional<std::string> value) -> asio::awaitable<void> {
    // Equal values, two nullopts included, keep the token and session intact.
    if (value == self->state_.screenID) co_return;
    self->state_.screenID = std::move(value);
    self->clearSession();
  };
  // Named: g++ 12 co_await trap, see RaceFirst.hpp.
  auto running = onExecutor(executor_, step(this, std::move(screenID)));
  co_await std::move(running);
}

asio::awaitable<void> CastYouTubeMDXWebSession::reset() {
  auto step = [](CastYouTubeMDXWebSession* self) -> asio::awaitable<void> {
    self->clearSession();
    co_return;
  };
  auto running = onExecutor(executor_, step(this));
  co_await std::move(running);
}

asio::awaitable<void> CastYouTubeMDXWebSession::setTimeout(double seconds) {
  auto step = [](CastYouTubeMDXWebSession* self, double value) -> asio::awaitable<void> {
    self->state_.timeout = value;
    co_return;
  };
  auto running = onExecutor(executor_, step(this, seconds));
  co_await std::move(running);
}

asio::awaitable<CastYouTubeMDXWebSession::State> CastYouTubeMDXWebSession::state() {
  // Returns a copy taken on the strand, so the caller gets one consistent snapshot.
  auto step = [](CastYouTubeMDXWebSession* self) -> asio::awaitable<State> { co_return self->state_; };
  auto running = onExecutor(executor_, step(this));
  co_return co_await std::move(running);
}

asio::awaitable<void> CastYouTubeMDXWebSession::getLoungeToken() {
  auto running = onExecutor(executor_, getLoungeTokenOnStrand());
  co_await std::move(running);
}

asio::awaitable<void> CastYouTubeMDXWebSession::bind() {
  auto running = onExecutor(executor_, bindOnStrand());
  co_await std::move(running);
}

asio::awaitable<void> CastYouTubeMDXWebSession::initializeQueue(std::string videoID, std::string playlistID,
                                                                std::string startTimeSeconds) {
  // Keys starting with "_" receive the "reqN" prefix in formatSessionRequestForm, and "count" is
  // sent as is. postSessionRequest throws invalidResponse if the token, SID or gsessionid is
  // missing or empty.
  std::map<std::string, std::string> form{
      {"_listId", std::move(playlistID)},
      {"__sc", "setPlaylist"},
      {"_currentTime", std::move(startTimeSeconds)},
      {"_currentIndex", "-1"},
      {"_audioOnly", "false"},
      {"_videoId", std::move(videoID)},
      {"count", "1"},
  };
  auto running = onExecutor(executor_, postSessionRequest(std::move(form)));
  co_await std::move(running);
}

asio::awaitable<void> CastYouTubeMDXWebSession::queueAction(std::string videoID, std::string action) {
  // One coroutine on the strand runs the fetch, the bind and the post back to back without a
  // wrapper hop between them. Other calls can still change state_ while each POST is in flight.
  auto step = [](CastYouTubeMDXWebSession* self, std::string video, std::string sc) -> asio::awaitable<void> {
    // Presence only: an empty text still counts as known here.
    if (self->state_.loungeToken && self->state_.gsessionID && self->state_.sid) {
      auto binding = self->bindOnStrand();
      co_await std::move(binding);
    } else {
      auto fetching = self->getLoungeTokenOnStrand();
      co_await std::move(fetching);
      auto binding = self->bindOnStrand();
      co_await std::move(binding);
    }
    std::map<std::string, std::string> form{{"__sc", std::move(sc)}, {"_videoId", std::move(video)}, {"count", "1"}};
    auto posting = self->postSessionRequest(std::move(form));
    co_await std::move(posting);
  };
  auto running = onExecutor(executor_, step(this, std::move(videoID), std::move(action)));
  co_await std::move(running);
}

asio::awaitable<void> CastYouTubeMDXWebSession::playVideo(std::string videoID, std::optional<std::string> playlistID,
                                                          std::string startTimeSeconds) {
  // A blank id throws before any request. The fetch, the bind and the initialization then hop to
  // the strand one by one.
  requireNonEmpty(videoID, "videoID");
  auto fetching = getLoungeToken();
  co_await std::move(fetching);
  auto binding = bind();
  co_await std::move(binding);
  // An absent playlist id goes out as an empty "_listId" field.
  auto initializing = initializeQueue(std::move(videoID), playlistID.value_or(""), std::move(startTimeSeconds));
  co_await std::move(initializing);
}

asio::awaitable<void> CastYouTubeMDXWebSession::checkedQueueAction(std::string videoID, std::string action) {
  requireNonEmpty(videoID, "videoID");
  auto acting = queueAction(std::move(videoID), std::move(action));
  co_await std::move(acting);
}

// Not a coroutine: it returns checkedQueueAction's awaitable, whose frame already owns the moved
// video id, so nothing refers to this call once it returns.
asio::awaitable<void> CastYouTubeMDXWebSession::addToQueue(std::string videoID) {
  return checkedQueueAction(std::move(videoID), "addVideo");
}

asio::awaitable<void> CastYouTubeMDXWebSession::playNext(std::string videoID) {
  return checkedQueueAction(std::move(videoID), "insertVideo");
}

asio::awaitable<void> CastYouTubeMDXWebSession::removeVideo(std::string videoID) {
  return checkedQueueAction(std::move(videoID), "removeVideo");
}

// Bypasses requireNonEmpty, so "_videoId" goes out empty.
asio::awaitable<void> CastYouTubeMDXWebSession::clearPlaylist() { return queueAction("", "clearPlaylist"); }

std::map<std::string, std::string> CastYouTubeMDXWebSession::commonHeaders() const {
  return {{"Origin", webOrigin_ + "/"}, {"Content-Type", "application/x-www-form-urlencoded"}};
}

std::map<std::string, std::string> CastYouTubeMDXWebSession::loungeHeaders() const {
  auto headers = commonHeaders();
  // An absent token sends this header empty. bindOnStrand and postSessionRequest both refuse an
  // absent or empty token before they build headers.
  headers["X-YouTube-LoungeId-Token"] = state_.loungeToken.value_or("");
  return headers;
}

asio::awaitable<void> CastYouTubeMDXWebSession::getLoungeTokenOnStrand() {
  // Read on the strand, so a screen id already cleared by updateScreenID fails here.
  if (isAbsentOrEmpty(state_.screenID)) {
    throw CastError::invalidArgument("YouTube screen ID is unavailable");
  }
  CastYouTubeHTTPRequest request{
      webOrigin_ + loungeTokenBatchPath, {}, commonHeaders(), {{"screen_ids", *state_.screenID}}};
  // Passing false means a token fetch never takes the rebind-and-resend path. Its 2xx reply still
  // increments rid, which the following bind then resets.
  auto posting = doPost(std::move(request), false);
  const auto response = co_await std::move(posting);
  const auto token = decodeFirstLoungeToken(response.body);
  if (!token) {
    throw CastError::invalidResponse("Failed decoding YouTube lounge token batch response");
  }
  // An empty batch and a first entry with an empty token both end here.
  if (isAbsentOrEmpty(*token)) {
    throw CastError::invalidResponse("YouTube lounge token batch response did not include a lounge token");
  }
  // Written only after both checks pass, so a failed fetch leaves any earlier token in place.
  state_.loungeToken = **token;
}

asio::awaitable<void> CastYouTubeMDXWebSession::bindOnStrand() {
  if (isAbsentOrEmpty(state_.loungeToken)) {
    throw CastError::invalidResponse("YouTube lounge token is unavailable");
  }
  // Reset before sending, so the counters stay reset when the bind fails.
  state_.rid = 0;
  state_.requestCount = 0;
  // Because of the reset above, RID is always "0" here. A successful bind leaves rid at 1 after
  // doPost's increment.
  CastYouTubeHTTPRequest request{webOrigin_ + bindPath,
                                 {{"RID", std::to_string(state_.rid)}, {"VER", "8"}, {"CVER", "1"}},
                                 loungeHeaders(),
                                 bindData()};
  auto posting = doPost(std::move(request), false);
  const auto response = co_await std::move(posting);
  const auto text = lossyUTF8(response.body);
  // The body is searched as text, not parsed. The SID is what follows "c"," up to the next ", on
  // the same line, and the gsessionid is what follows "S"," up to "].
  auto sid = firstCapture(text, R"("c",")", R"(",)");
  if (!sid) {
    throw CastError::invalidResponse("YouTube bind response did not include SID");
  }
  auto gsessionID = firstCapture(text, R"("S",")", R"("])");
  if (!gsessionID) {
    throw CastError::invalidResponse("YouTube bind response did not include gsessionid");
  }
  // Both are stored only after both were found, so a reply missing either leaves the previous SID
  // and gsessionid untouched.
  state_.sid = std::move(*sid);
  state_.gsessionID = std::move(*gsessionID);
}

asio::awaitable<void> CastYouTubeMDXWebSession::postSessionRequest(std::map<std::string, std::string> form) {
  // These checks test emptiness, unlike queueAction's presence test, so an empty value that
  // queueAction accepted still fails here with invalidResponse.
  if (isAbsentOrEmpty(state_.loungeToken)) {
    throw CastError::invalidResponse("YouTube lounge token is unavailable");
  }
  if (isAbsentOrEmpty(state_.sid)) {
    throw CastError::invalidResponse("YouTube SID is unavailable");
  }
  if (isAbsentOrEmpty(state_.gsessionID)) {
    throw CastError::invalidResponse("YouTube gsessionid is unavailable");
  }
  // The RID and the "reqN" form prefix are taken from the counters as they stand now.
  CastYouTubeHTTPRequest request{webOrigin_ + bindPath,
                                 {{"SID", *state_.sid},
                                  {"gsessionid", *state_.gsessionID},
                                  {"RID", std::to_string(state_.rid)},
                                  {"VER", "8"},
                                  {"CVER", "1"}},
                                 loungeHeaders(),
                                 formatSessionRequestForm(form)};
  // Passing true allows one rebind and resend on a 400 or 404 reply.
  auto posting = doPost(std::move(request), true);
  co_await std::move(posting);
}

std::map<std::string, std::string> CastYouTubeMDXWebSession::formatSessionRequestForm(
    const std::map<std::string, std::string>& form) const {
  // For example, requestCount 2 turns "_videoId" into "req2_videoId" and "__sc" into "req2__sc",
  // while "count" is kept.
  const auto prefix = "req" + std::to_string(state_.requestCount);
  std::map<std::string, std::string> formatted;
  for (const auto& [key, value] : form) {
    formatted[key.starts_with('_') ? prefix + key : key] = value;
  }
  return formatted;
}

CastYouTubeHTTPRequest CastYouTubeMDXWebSession::refreshSessionRequestQuery(CastYouTubeHTTPRequest request) const {
  // Reached only after bindOnStrand succeeded, which sets both values. Otherwise the guard returns
  // the request unchanged.
  if (isAbsentOrEmpty(state_.sid) || isAbsentOrEmpty(state_.gsessionID)) {
    return request;
  }
  // VER, CVER and the form stay as they were, so the form keeps the "reqN" prefix it was built
  // with.
  for (auto& item : request.query) {
    if (item.name == "SID") {
      item.value = *state_.sid;
    } else if (item.name == "gsessionid") {
      item.value = *state_.gsessionID;
    } else if (item.name == "RID") {
      item.value = std::to_string(state_.rid);
    }
  }
  return request;
}

asio::awaitable<CastYouTubeHTTPResponse> CastYouTubeMDXWebSession::doPost(CastYouTubeHTTPRequest request,
                                                                          bool sessionRequest) {
  // Kept for the one repeat below; the client takes its own copy.
  auto sending = httpClient_->post(request, state_.timeout);
  auto response = co_await std::move(sending);
  // If the bind in this branch throws, the error propagates and no resend happens.
  if (sessionRequest && (response.statusCode == 400 || response.statusCode == 404)) {
    // The lounge session expired: bind afresh and send the same request once more.
    auto binding = bindOnStrand();
    co_await std::move(binding);
    // Trace: a request sent with RID 5 gets a 404. The bind sends RID 0 and leaves rid 1 and
    // requestCount 0. The resend carries RID 1 and, on a 2xx reply, leaves requestCount 1 and rid
    // 2.
    auto renewed = refreshSessionRequestQuery(std::move(request));
    auto resending = httpClient_->post(std::move(renewed), state_.timeout);
    response = co_await std::move(resending);
  }
  // The resend's status is judged like the first one, so a second 400 or 404 throws below. The
  // counters move only on success.
  if (response.statusCode >= 200 && response.statusCode <= 299) {
    if (sessionRequest) ++state_.requestCount;
    ++state_.rid;
    co_return response;
  }
  // At most 512 bytes of the body are used, and lossyUTF8 turns a sequence cut at that edge into
  // U+FFFD. An empty body gets a fixed message instead.
  auto message = lossyUTF8(std::string_view(response.body).substr(0, errorMessageBytes));
  if (message.empty()) message = "YouTube MDX request failed";
  throw CastError::requestFailed(response.statusCode, std::move(message));
}

}  // namespace beamwright
