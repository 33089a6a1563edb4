/*
 * Sends one session's Cast commands and pairs replies with the requests that wait for them. Each
 * send resolves the target, builds a route from sourceID_ and, when tracked, writes the next id
 * from the shared sequence into the encoded JSON before handing it to the transport.
 * sendTreeAndAwaitReply stores a PendingReply (stream continuation, optional timer, write task,
 * filter) in pendingReplies_ under the raw id and suspends on the stream. Its entry can be ended
 * by a matching reply, the timer, a cancellation, a failed write or failAllPendingReplies; ending
 * removes it, releases the id, cancels timer and write, and yields one outcome.
 */
#include "Beamwright/Internal/Commanding/CastCommandDispatcher.hpp"

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "Beamwright/Internal/Support/Cancellation.hpp"
#include "Beamwright/Internal/Support/CastTaskTiming.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"

#include <boost/system/system_error.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace beamwright {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

const CastEndpointID platformEndpoint("receiver-0");

// A double that is finite, whole and within the signed 64-bit range (2^63 excluded).
std::optional<std::int64_t> safeInteger(double value) {
  constexpr double twoTo63 = 9223372036854775808.0;
  // trunc(v) != v rejects fractions, and NaN and infinities fail isfinite first. For example, 3.0
  // → 3, 3.5 → none, −2^63 → INT64_MIN, and 2^63 → none, since it is one past INT64_MAX and the
  // cast would overflow.
  if (!std::isfinite(value) || std::trunc(value) != value || value < -twoTo63 || value >= twoTo63) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

// An optional sign, then digits only, within the signed 64-bit range.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  // The sign is stripped only to check the digits: "+42" → 42, "-7" → −7, "" or "-" → none, and "
  // 1" or "1e3" → none.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return std::nullopt;
  }
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  // Parse the signed text itself so INT64_MIN fits; from_chars takes "-" but not "+".
  const std::string_view parsed = negative ? text : digits;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
  // Text that passes the digit rule but is out of range, such as "9223372036854775808", fails here
  // with result_out_of_range.
  if (error != std::errc() || end != parsed.data() + parsed.size()) {
    return std::nullopt;
  }
  return value;
}

// A number through safeInteger, decimal text, anything else nothing.
std::optional<std::int64_t> extractInt(const json::value* value) {
  if (!value) {
    return std::nullopt;
  }
  switch (value->kind()) {
    case json::kind::int64:
      return value->get_int64();
    // Boost.JSON holds integers above INT64_MAX as uint64. Those, such as 2^63, are refused rather
    // than wrapped to a negative value.
    case json::kind::uint64: {
      const auto raw = value->get_uint64();
      if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(raw);
    }
    case json::kind::double_:
      return safeInteger(value->get_double());
    case json::kind::string:
      return decimalInteger(std::string_view(value->get_string()));
    default:
      return std::nullopt;
  }
}

// Null when the key is missing or its value is not a string.
const json::string* stringMember(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value ? value->if_string() : nullptr;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Parse errors from JSONParser propagate. A valid document that is not an object (an array or a
// number) raises a type mismatch at the root path.
json::object parseObject(std::string_view text) {
  json::value tree = JSONParser::parse(text);
  if (!tree.is_object()) {
    throwTypeMismatch(JSONNode(tree, JSONPath()), "an object");
  }
  return std::move(tree.get_object());
}

}  // namespace

CastCommandDispatcher::CastCommandDispatcher(asio::any_io_executor executor,
                                             std::shared_ptr<CastCommandTransport> transport, CastEndpointID sourceID,
                                             double defaultReplyTimeout, std::shared_ptr<CastRequestIDSequence> ids)
    : executor_(std::move(executor)),
      transport_(std::move(transport)),
      defaultReplyTimeout_(defaultReplyTimeout),
      // The process's sequence is never destroyed: held without owning it.
      ids_(ids ? std::move(ids)
               : std::shared_ptr<CastRequestIDSequence>(std::shared_ptr<void>(), &CastRequestIDSequence::shared())),
      sourceID_(std::move(sourceID)) {}

CastCommandDispatcher::~CastCommandDispatcher() {
  // Only gives back the ids still held in the sequence; waiters are not resumed here. Reply timers
  // hold the dispatcher weakly, so their handlers do nothing once it is gone.
  for (const auto& [raw, entry] : pendingReplies_) ids_->release(CastRequestID(raw));
}

CastEndpointID CastCommandDispatcher::resolve(const CastMessageTarget& target) const {
  switch (target.kind()) {
    case CastMessageTarget::Kind::platform:
      return platformEndpoint;
    case CastMessageTarget::Kind::currentApplication:
      // Set from the last receiver status. Until one has arrived, an application target can't be
      // addressed.
      if (!currentApplicationTransportID_) {
        throw CastError::noActiveMediaSession();
      }
      return CastEndpointID(currentApplicationTransportID_->rawValue());
    case CastMessageTarget::Kind::transport:
      return CastEndpointID(target.transportID()->rawValue());
  }
  throw CastError::invalidArgument("Unknown Cast message target");
}

CastEncodedCommand CastCommandDispatcher::makeEncodedCommand(const CastNamespace& channel,
                                                             const CastMessageTarget& target,
                                                             const json::value& payload, bool includeRequestID) {
  // resolve() runs first, so a missing application session throws before an id is used up. An
  // untracked command keeps id 0, and its JSON gets no id.
  CastMessageRoute route{sourceID_, resolve(target), channel};
  const CastRequestID id = includeRequestID ? nextRequestID() : CastRequestID(0);
  std::string text = CastMessageJSONCodec::encodeTree(payload);
  if (includeRequestID) {
    text = CastMessageJSONCodec::encodeWithRequestID(text, id);
  }
  return CastEncodedCommand{id, std::move(route), CastEncodedCommand::Payload::utf8(std::move(text))};
}

asio::awaitable<CastRequestID> CastCommandDispatcher::sendTree(CastNamespace channel, CastMessageTarget target,
                                                               json::value payload) {
  // Keeps the dispatcher alive across the suspended write. The id is returned once the write
  // completes. No entry is registered, so consumeInboundMessage never matches a reply to it.
  auto self = shared_from_this();
  auto command = makeEncodedCommand(channel, target, payload, true);
  const auto id = command.requestID;
  // Named awaitable: see RaceFirst.hpp on g++ 12 and co_await temporaries.
  auto sending = transport_->send(std::move(command));
  co_await std::move(sending);
  co_return id;
}

asio::awaitable<void> CastCommandDispatcher::sendUntrackedTree(CastNamespace channel, CastMessageTarget target,
                                                               json::value payload) {
  auto self = shared_from_this();
  auto command = makeEncodedCommand(channel, target, payload, false);
  auto sending = transport_->send(std::move(command));
  co_await std::move(sending);
}

asio::awaitable<CastRequestID> CastCommandDispatcher::sendBinary(CastNamespace channel, CastMessageTarget target,
                                                                 std::vector<std::uint8_t> payload) {
  auto self = shared_from_this();
  CastMessageRoute route{sourceID_, resolve(target), channel};
  const auto id = nextRequestID();
  // The bytes are read as JSON text and the id is written into that text. The result is then
  // copied back into bytes for a binary payload.
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  const std::string withID = CastMessageJSONCodec::encodeWithRequestID(text, id);
  CastEncodedCommand command{
      id, std::move(route),
      CastEncodedCommand::Payload::binary(std::vector<std::uint8_t>(withID.begin(), withID.end()))};
  auto sending = transport_->send(std::move(command));
  co_await std::move(sending);
  co_return id;
}

asio::awaitable<void> CastCommandDispatcher::sendBinaryUntracked(CastNamespace channel, CastMessageTarget target,
                                                                 std::vector<std::uint8_t> payload) {
  auto self = shared_from_this();
  // Id 0 and the bytes as given: nothing is parsed or added.
  CastEncodedCommand command{CastRequestID(0), CastMessageRoute{sourceID_, resolve(target), channel},
                             CastEncodedCommand::Payload::binary(std::move(payload))};
  auto sending = transport_->send(std::move(command));
  co_await std::move(sending);
}

asio::awaitable<CastInboundMessage> CastCommandDispatcher::sendTreeAndAwaitReply(CastNamespace channel,
                                                                                 CastMessageTarget target,
                                                                                 json::value payload,
                                                                                 std::optional<double> timeoutSeconds,
                                                                                 ReplyFilter accepts) {
  auto self = shared_from_this();
  auto command = makeEncodedCommand(channel, target, payload, true);
  const auto id = command.requestID;
  // The coroutine waits on `replies`. `completion`, kept in the entry, is the end to which
  // endPendingReply yields the single outcome.
  auto [replies, completion] = UnboundedStream<ReplyOutcome>::make(executor_);
  // Registering, starting the write and recording it happen in one step on the strand.
  registerPendingReply(PendingReply{id, replyOperation, completion, nullptr, TaskHandle(), std::move(accepts)},
                       timeoutSeconds.value_or(defaultReplyTimeout_));
  // The write runs as its own task so that an entry ending first can cancel it. If the entry is
  // already gone, setPendingReplySendTask cancels the task instead.
  setPendingReplySendTask(TaskHandle::spawn(executor_, writeAwaitedCommand(self, std::move(command)),
                                            "Beamwright.CastCommandDispatcher.send"),
                          id);
  std::optional<ReplyOutcome> outcome;
  try {
    auto waiting = replies.next();
    outcome = co_await std::move(waiting);
  } catch (const boost::system::system_error& error) {
    if (isCancellation(error.code())) {
      cancelPendingReply(id);
    }
    throw;
  }
  if (!outcome) {
    throw CastError::disconnected();
  }
  // Time-outs, cancellations, failed writes and error replies all arrive as the outcome's error.
  if (outcome->error) {
    std::rethrow_exception(outcome->error);
  }
  co_return std::move(*outcome->message);
}

// Static and handed `self`, so the dispatcher lives until the write ends. A successful write
// leaves the entry waiting for its reply; any failure ends it.
asio::awaitable<void> CastCommandDispatcher::writeAwaitedCommand(std::shared_ptr<CastCommandDispatcher> self,
                                                                 CastEncodedCommand command) {
  const auto id = command.requestID;
  std::exception_ptr failure;
  try {
    auto sending = self->transport_->send(std::move(command));
    co_await std::move(sending);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    co_return;
  }
  // When endPendingReply has cancelled this task, the entry is already gone, so this call finds
  // nothing and has no effect.
  if (isCancellation(failure)) {
    self->cancelPendingReply(id);
    co_return;
  }
  try {
    // A CastError passes through as thrown. Other exceptions become connectionFailed, carrying
    // what() when there is one.
    std::rethrow_exception(failure);
  } catch (const CastError&) {
    self->failPendingReply(id, failure);
  } catch (const std::exception& error) {
    self->failPendingReply(id, std::make_exception_ptr(CastError::connectionFailed(error.what())));
  } catch (...) {
    self->failPendingReply(id, std::make_exception_ptr(CastError::connectionFailed("unknown error")));
  }
}

void CastCommandDispatcher::registerPendingReply(PendingReply entry, double timeoutSeconds) {
  const auto id = entry.requestID;
  // The id stays held until endPendingReply, failAllPendingReplies or the destructor releases it.
  // An entry already stored under the same id is replaced.
  ids_->hold(id);
  auto& stored = pendingReplies_.insert_or_assign(id.rawValue(), std::move(entry)).first->second;
  // The negated test catches NaN as well, since NaN > 0 is false.
  if (!(timeoutSeconds > 0)) {
    return;  // zero, negative or NaN: no timer at all
  }
  auto timer = std::make_shared<asio::steady_timer>(
      executor_, saturatingDeadline(std::chrono::steady_clock::now(), CastTaskTiming::nanoseconds(timeoutSeconds, 0)));
  std::weak_ptr<CastCommandDispatcher> weakSelf = weak_from_this();
  timer->async_wait([weakSelf, id](const boost::system::error_code& error) {
    if (error) {
      return;  // cancelled: the entry ended another way
    }
    if (auto self = weakSelf.lock()) {
      self->timeoutPendingReply(id);
    }
  });
  // Storing the timer in the entry lets endPendingReply cancel it. The map reference taken above
  // is still valid here.
  stored.timeoutTimer = std::move(timer);
}

void CastCommandDispatcher::setPendingReplySendTask(TaskHandle task, CastRequestID id) {
  auto entry = pendingReplies_.find(id.rawValue());
  if (entry == pendingReplies_.end()) {
    // A request that already ended has no entry, so its write is stopped rather than left running.
    task.cancel();
    return;
  }
  entry->second.sendTask = std::move(task);
}

bool CastCommandDispatcher::endPendingReply(CastRequestID id, ReplyOutcome outcome) {
  auto found = pendingReplies_.find(id.rawValue());
  if (found == pendingReplies_.end()) {
    return false;
  }
  PendingReply entry = std::move(found->second);
  pendingReplies_.erase(found);
  ids_->release(id);
  // Timer and write are cancelled before the outcome is yielded, so neither can end this request
  // again. A later time-out or cancel for the id returns false above.
  if (entry.timeoutTimer) {
    entry.timeoutTimer->cancel();
  }
  entry.sendTask.cancel();
  entry.completion.yield(std::move(outcome));
  return true;
}

void CastCommandDispatcher::timeoutPendingReply(CastRequestID id) {
  auto found = pendingReplies_.find(id.rawValue());
  if (found == pendingReplies_.end()) {
    return;
  }
  // Copied first, because endPendingReply moves the entry out and erases it.
  const std::string operation = found->second.operation;
  endPendingReply(id, ReplyOutcome{std::nullopt, std::make_exception_ptr(CastError::timeout(operation))});
}

void CastCommandDispatcher::cancelPendingReply(CastRequestID id) {
  endPendingReply(
      id,
      ReplyOutcome{std::nullopt, std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted))});
}

void CastCommandDispatcher::failPendingReply(CastRequestID id, std::exception_ptr error) {
  endPendingReply(id, ReplyOutcome{std::nullopt, std::move(error)});
}

void CastCommandDispatcher::failAllPendingReplies(const CastError& error) {
  if (pendingReplies_.empty()) {
    return;
  }
  // The table is emptied before any waiter is yielded to, so a later time-out, cancel or reply for
  // these ids finds nothing. Every entry gets the same error.
  auto former = std::exchange(pendingReplies_, {});
  for (auto& [raw, entry] : former) {
    ids_->release(CastRequestID(raw));
    if (entry.timeoutTimer) {
      entry.timeoutTimer->cancel();
    }
    entry.sendTask.cancel();
    entry.completion.yield(ReplyOutcome{std::nullopt, std::make_exception_ptr(error)});
  }
}

bool CastCommandDispatcher::consumeInboundMessage(const CastInboundMessage& message) {
  const json::object payload = parseObject(message.payloadUTF8);
  const auto id = extractRequestID(payload);
  // A payload with no usable requestId, or with an id that has no waiting entry, returns false.
  const auto found = id ? pendingReplies_.find(id->rawValue()) : pendingReplies_.end();
  if (found == pendingReplies_.end()) {
    return false;
  }
  ReplyOutcome outcome;
  // Error replies skip the filter. For example, {"requestId": 7, "type": "LOAD_FAILED"} ends
  // request 7 with loadFailed even when its filter would reject that payload.
  if (auto error = extractReplyError(payload)) {
    outcome.error = std::make_exception_ptr(std::move(*error));
  } else if (found->second.accepts && !found->second.accepts(payload)) {
    return false;  // our id, but not the answer the request waits for
  } else {
    outcome.message = message;
  }
  return endPendingReply(*id, std::move(outcome));
}

std::optional<CastRequestID> CastCommandDispatcher::extractRequestID(const json::object& payload) {
  // "requestId" values of 7, 7.0 and "7" all give 7; 7.5, "7a" and true give none.
  const auto value = extractInt(payload.if_contains("requestId"));
  if (!value) {
    return std::nullopt;
  }
  return CastRequestID(*value);
}

std::optional<CastError> CastCommandDispatcher::extractReplyError(const json::object& payload) {
  const auto* typeText = stringMember(payload, "type");
  if (!typeText) {
    return std::nullopt;
  }
  const std::string type(typeText->data(), typeText->size());
  // The message is the "reason" text, else "message", else the type itself. The code is
  // "detailedErrorCode", else "code", each read the way a request id is.
  std::string message = type;
  if (const auto* reason = stringMember(payload, "reason")) {
    message.assign(reason->data(), reason->size());
  } else if (const auto* text = stringMember(payload, "message")) {
    message.assign(text->data(), text->size());
  }
  auto code = extractInt(payload.if_contains("detailedErrorCode"));
  if (!code) {
    code = extractInt(payload.if_contains("code"));
  }
  // Checked before the suffix rules, since LOAD_FAILED also ends in _FAILED.
  if (type == "LOAD_FAILED") {
    return CastError::loadFailed(code, std::move(message));
  }
  // For example, "LAUNCH_ERROR" and "INVALID_PLAYER_STATE" give requestFailed. A type such as
  // "MEDIA_STATUS" gives none and counts as an ordinary reply.
  if (type == "INVALID_REQUEST" || type == "NOT_ALLOWED" || type == "NOT_SUPPORTED" || type == "ERROR" ||
      endsWith(type, "_FAILED") || endsWith(type, "_ERROR") || type.starts_with("INVALID_")) {
    return CastError::requestFailed(code, std::move(message));
  }
  return std::nullopt;
}

}  // namespace beamwright
