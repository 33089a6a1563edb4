#pragma once

#include "Beamwright/Public/Core/CastRecordHashing.hpp"
#include "Beamwright/Public/Models/Device/CastMultizoneStatus.hpp"
#include "Beamwright/Public/Models/Device/CastReceiverStatus.hpp"
#include "Beamwright/Public/Models/Media/CastMediaStatus.hpp"
#include "Beamwright/Public/Session/CastSessionTypes.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace beamwright {

// What a session last learned from its device: a copy of the three stored
// statuses, and the news that one of them changed. Plain immutable values.

struct CastSessionTypes::StateSnapshot {
  std::optional<CastReceiverStatus> receiverStatus;
  std::optional<CastMediaStatus> mediaStatus;
  std::optional<CastMultizoneStatus> multizoneStatus;

  bool operator==(const StateSnapshot&) const = default;
  BEAMWRIGHT_RECORD(StateSnapshot, (receiverStatus, mediaStatus, multizoneStatus))
};

// Each case carries the new stored value, which may be absent (a MEDIA_STATUS
// with an empty list clears the media status).
class CastSessionTypes::StateEvent {
  using Payload = std::variant<std::optional<CastReceiverStatus>, std::optional<CastMediaStatus>,
                               std::optional<CastMultizoneStatus>>;

 public:
  enum class Case : std::uint8_t { receiverStatusUpdated, mediaStatusUpdated, multizoneStatusUpdated };

  static StateEvent receiverStatusUpdated(std::optional<CastReceiverStatus> status) {
    return StateEvent(Payload(std::in_place_index<0>, std::move(status)));
  }
  static StateEvent mediaStatusUpdated(std::optional<CastMediaStatus> status) {
    return StateEvent(Payload(std::in_place_index<1>, std::move(status)));
  }
  static StateEvent multizoneStatusUpdated(std::optional<CastMultizoneStatus> status) {
    return StateEvent(Payload(std::in_place_index<2>, std::move(status)));
  }

  Case kind() const noexcept { return static_cast<Case>(payload_.index()); }
  // The carried status when the event is of that case (and the status is
  // present); null otherwise.
  const CastReceiverStatus* receiverStatus() const noexcept { return present<0>(); }
  const CastMediaStatus* mediaStatus() const noexcept { return present<1>(); }
  const CastMultizoneStatus* multizoneStatus() const noexcept { return present<2>(); }

  bool operator==(const StateEvent&) const = default;
  using IsBeamwrightHashable = void;
  friend void hashInto(std::size_t& seed, const StateEvent& event) noexcept {
    hashInto(seed, event.payload_);  // case index, then the payload
  }

 private:
  explicit StateEvent(Payload payload) : payload_(std::move(payload)) {}

  template <std::size_t I>
  const typename std::variant_alternative_t<I, Payload>::value_type* present() const noexcept {
    const auto* slot = std::get_if<I>(&payload_);
    return slot && slot->has_value() ? &**slot : nullptr;
  }

  Payload payload_;
};

}  // namespace beamwright
