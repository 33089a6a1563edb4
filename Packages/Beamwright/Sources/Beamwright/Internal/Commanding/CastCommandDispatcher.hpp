#pragma once
// CastCommandDispatcher: the one sender of a session. It resolves a target to
// a destination, gives tracked commands the next request id (written into the
// JSON as the number "requestId"), hands each command to the transport and
// keeps the table of requests that wait for their reply. Received text
// messages are offered to consumeInboundMessage(), which completes the waiter
// whose id the reply carries (as an integer or as decimal text) and turns
// error replies into CastError values.
//
// Ids come from the process's one CastRequestIDSequence (it says why), held
// there while their replies are awaited. A reply with a waiting id completes
// it, unless the request gave a filter and the reply does not pass it: a
// status sent to every sender may carry our id and still be another sender's
// answer, which the request's own rule tells apart.
//
// Request ids are 64-bit integers end to end: payloads are re-encoded from
// their parsed tree, never through doubles, so ids above 2^53 stay exact.
//
// Lives on the session's strand: every member is called and awaited there.
// Create it with std::make_shared: an awaited send holds it until its reply
// or failure; reply timers hold it only weakly.

#include "Beamwright/Internal/Commanding/CastCommandTransport.hpp"
#include "Beamwright/Internal/Commanding/CastMessageTarget.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastEndpointID.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastInboundMessage.hpp"
#include "Beamwright/Internal/Commanding/CastRequestIDSequence.hpp"
#include "Beamwright/Internal/Support/TaskHandle.hpp"
#include "Beamwright/Internal/Support/UnboundedStream.hpp"
#include "Beamwright/Public/Core/CastError.hpp"
#include "Beamwright/Public/Core/CastNamespace.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace beamwright {

class CastCommandDispatcher : public std::enable_shared_from_this<CastCommandDispatcher> {
 public:
  // The operation a reply time-out names.
  static constexpr const char* replyOperation = "cast request reply";

  // Whether a reply carrying a waiting request's id answers it (errors always do).
  using ReplyFilter = std::function<bool(const boost::json::object& payload)>;

  // `ids` absent: the process's CastRequestIDSequence::shared().
  CastCommandDispatcher(boost::asio::any_io_executor executor, std::shared_ptr<CastCommandTransport> transport,
                        CastEndpointID sourceID, double defaultReplyTimeout,
                        std::shared_ptr<CastRequestIDSequence> ids = nullptr);
  ~CastCommandDispatcher();
  CastCommandDispatcher(const CastCommandDispatcher&) = delete;
  CastCommandDispatcher& operator=(const CastCommandDispatcher&) = delete;

  void setSourceID(CastEndpointID sourceID) { sourceID_ = std::move(sourceID); }
  const CastEndpointID& sourceID() const noexcept { return sourceID_; }

  // Replaced on every RECEIVER_STATUS; a disconnection leaves it in place.
  void setCurrentApplicationTransportID(std::optional<CastTransportID> id) {
    currentApplicationTransportID_ = std::move(id);
  }
  const std::optional<CastTransportID>& currentApplicationTransportID() const noexcept {
    return currentApplicationTransportID_;
  }

  // The last request id this dispatcher took; 0 before the first.
  CastRequestID lastRequestID() const noexcept { return lastRequestID_; }
  double defaultReplyTimeout() const noexcept { return defaultReplyTimeout_; }

  // Payloads are wire records (anything with a toJSON overload) or JSON objects
  // (JSONValue::Object, boost::json::object).

  // Tracked: takes an id, writes it, returns it; waits for no reply.
  template <class Payload>
  boost::asio::awaitable<CastRequestID> send(CastNamespace channel, CastMessageTarget target, const Payload& payload) {
    return sendTree(std::move(channel), std::move(target), payloadTree(payload));
  }

  // The payload's JSON unchanged, without an id.
  template <class Payload>
  boost::asio::awaitable<void> sendUntracked(CastNamespace channel, CastMessageTarget target, const Payload& payload) {
    return sendUntrackedTree(std::move(channel), std::move(target), payloadTree(payload));
  }

  // Bytes holding a JSON object: a fresh id is written into them and they go out as a binary payload.
  boost::asio::awaitable<CastRequestID> sendBinary(CastNamespace channel, CastMessageTarget target,
                                                   std::vector<std::uint8_t> payload);
  // The bytes unchanged as a binary payload, without an id.
  boost::asio::awaitable<void> sendBinaryUntracked(CastNamespace channel, CastMessageTarget target,
                                                   std::vector<std::uint8_t> payload);

  // Tracked, then waits for the reply carrying the same id (and passing `accepts`, when
  // given). `timeoutSeconds` absent means the default; 0, negative or NaN mean no time limit.
  template <class Payload>
  boost::asio::awaitable<CastInboundMessage> sendAndAwaitReply(CastNamespace channel, CastMessageTarget target,
                                                               const Payload& payload,
                                                               std::optional<double> timeoutSeconds = std::nullopt,
                                                               ReplyFilter accepts = {}) {
    return sendTreeAndAwaitReply(std::move(channel), std::move(target), payloadTree(payload), timeoutSeconds,
                                 std::move(accepts));
  }

  // Completes the waiter whose id `message` carries, if the message passes its filter: true
  // when it did. Throws JSONDecodingError when the payload is not a JSON object.
  bool consumeInboundMessage(const CastInboundMessage& message);

  // Ends every waiting request with `error`.
  void failAllPendingReplies(const CastError& error);

  void timeoutPendingReply(CastRequestID id);
  void cancelPendingReply(CastRequestID id);
  void failPendingReply(CastRequestID id, std::exception_ptr error);

  std::size_t pendingReplyCount() const noexcept { return pendingReplies_.size(); }

  // Resolves, takes an id when asked (kept even if encoding then fails) and
  // encodes. Throws noActiveMediaSession (before taking an id), the encoder's
  // errors, or CastError::invalidResponse.
  CastEncodedCommand makeEncodedCommand(const CastNamespace& channel, const CastMessageTarget& target,
                                        const boost::json::value& payload, bool includeRequestID);

  // A reply's "requestId": an integer (or integral double) within the signed
  // 64-bit range, or decimal text ("+"/"-" then digits) within it.
  static std::optional<CastRequestID> extractRequestID(const boost::json::object& payload);
  // The error an error reply stands for; absent for any other reply.
  static std::optional<CastError> extractReplyError(const boost::json::object& payload);

 private:
  struct ReplyOutcome {
    std::optional<CastInboundMessage> message;
    std::exception_ptr error;
  };

  struct PendingReply {
    CastRequestID requestID;
    std::string operation;
    UnboundedStream<ReplyOutcome>::Continuation completion;
    std::shared_ptr<boost::asio::steady_timer> timeoutTimer;
    TaskHandle sendTask;
    ReplyFilter accepts;
  };

  template <class Payload>
  static boost::json::value payloadTree(const Payload& payload) {
    if constexpr (std::is_same_v<Payload, boost::json::object> || std::is_same_v<Payload, boost::json::value>) {
      return boost::json::value(payload);
    } else {
      return toJSON(payload);
    }
  }

  boost::asio::awaitable<CastRequestID> sendTree(CastNamespace channel, CastMessageTarget target,
                                                 boost::json::value payload);
  boost::asio::awaitable<void> sendUntrackedTree(CastNamespace channel, CastMessageTarget target,
                                                 boost::json::value payload);
  boost::asio::awaitable<CastInboundMessage> sendTreeAndAwaitReply(CastNamespace channel, CastMessageTarget target,
                                                                   boost::json::value payload,
                                                                   std::optional<double> timeoutSeconds,
                                                                   ReplyFilter accepts);

  CastEndpointID resolve(const CastMessageTarget& target) const;
  CastRequestID nextRequestID() { return lastRequestID_ = ids_->next(); }

  void registerPendingReply(PendingReply entry, double timeoutSeconds);
  void setPendingReplySendTask(TaskHandle task, CastRequestID id);
  // Removes the entry first, so exactly one way out resumes its waiter.
  bool endPendingReply(CastRequestID id, ReplyOutcome outcome);

  static boost::asio::awaitable<void> writeAwaitedCommand(std::shared_ptr<CastCommandDispatcher> self,
                                                          CastEncodedCommand command);

  boost::asio::any_io_executor executor_;
  std::shared_ptr<CastCommandTransport> transport_;
  double defaultReplyTimeout_;
  std::shared_ptr<CastRequestIDSequence> ids_;
  CastRequestID lastRequestID_{0};
  CastEndpointID sourceID_;
  std::optional<CastTransportID> currentApplicationTransportID_;
  std::map<std::int64_t, PendingReply> pendingReplies_;
};

}  // namespace beamwright
