#pragma once
// CastSessionStateStore: the last receiver, media and multizone statuses a
// device reported, and a multicast stream of their changes. The status
// processor is its only writer; every set stores the value (absent clears it)
// and emits the matching event, also when nothing changed. Streams start
// empty (no replay), buffer without limit and are never finished here; a
// consumer that stops is forgotten.
//
// Lives on the session's strand: every member is called there.

#include "Beamwright/Internal/Support/StreamFanOut.hpp"
#include "Beamwright/Public/Session/CastSessionStateTypes.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <optional>

namespace beamwright {

using CastSessionStateSnapshot = CastSessionTypes::StateSnapshot;
using CastSessionStateEvent = CastSessionTypes::StateEvent;

class CastSessionStateStore {
 public:
  explicit CastSessionStateStore(boost::asio::any_io_executor executor) : events_(std::move(executor)) {}

  const std::optional<CastReceiverStatus>& receiverStatus() const noexcept { return receiverStatus_; }
  const std::optional<CastMediaStatus>& mediaStatus() const noexcept { return mediaStatus_; }
  const std::optional<CastMultizoneStatus>& multizoneStatus() const noexcept { return multizoneStatus_; }
  CastSessionStateSnapshot snapshot() const { return {receiverStatus_, mediaStatus_, multizoneStatus_}; }

  // A new stream of later events, registered before it is returned.
  UnboundedStream<CastSessionStateEvent> events() { return events_.subscribe(); }
  std::size_t eventSubscriberCount() const { return events_.subscriberCount(); }

  void setReceiverStatus(std::optional<CastReceiverStatus> status) {
    receiverStatus_ = status;
    events_.yield(CastSessionStateEvent::receiverStatusUpdated(std::move(status)));
  }
  void setMediaStatus(std::optional<CastMediaStatus> status) {
    mediaStatus_ = status;
    events_.yield(CastSessionStateEvent::mediaStatusUpdated(std::move(status)));
  }
  void setMultizoneStatus(std::optional<CastMultizoneStatus> status) {
    multizoneStatus_ = status;
    events_.yield(CastSessionStateEvent::multizoneStatusUpdated(std::move(status)));
  }

 private:
  std::optional<CastReceiverStatus> receiverStatus_;
  std::optional<CastMediaStatus> mediaStatus_;
  std::optional<CastMultizoneStatus> multizoneStatus_;
  StreamFanOut<CastSessionStateEvent> events_;
};

}  // namespace beamwright
