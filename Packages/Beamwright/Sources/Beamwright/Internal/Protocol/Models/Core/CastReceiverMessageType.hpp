/*
 * Lists the receiver message types with their wire texts: one text per enumerator, in the same
 * order.
 */
#pragma once

// The "type" vocabulary of the receiver namespace.

#include <array>
#include <string_view>

#include "Beamwright/Public/Core/RawValueTable.hpp"

namespace beamwright {

enum class CastReceiverMessageType {
  receiverStatus,  // received
  getStatus,
  launch,
  stop,
  setVolume,
  getAppAvailability,
};

template <>
struct RawValueTable<CastReceiverMessageType> {
  // The size, 6, matches the enumerator count; extend both together.
  static constexpr std::array<std::string_view, 6> values{
      "RECEIVER_STATUS", "GET_STATUS", "LAUNCH", "STOP", "SET_VOLUME", "GET_APP_AVAILABILITY",
  };
};

}  // namespace beamwright
