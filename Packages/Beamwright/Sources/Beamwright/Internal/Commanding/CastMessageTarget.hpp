#pragma once
// CastMessageTarget: where a dispatcher send goes. `platform` is the device's
// own endpoint "receiver-0"; `currentApplication` is whatever receiver
// application the last RECEIVER_STATUS named (resolved when the command is
// built); `transport` names a transport id outright. A plain value.

#include "Beamwright/Public/Core/CastIdentifier.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace beamwright {

class CastMessageTarget {
 public:
  enum class Kind : std::uint8_t { transport, currentApplication, platform };

  static CastMessageTarget transport(CastTransportID id) { return CastMessageTarget(Kind::transport, std::move(id)); }
  static CastMessageTarget currentApplication() { return CastMessageTarget(Kind::currentApplication); }
  static CastMessageTarget platform() { return CastMessageTarget(Kind::platform); }

  Kind kind() const noexcept { return kind_; }
  // The id of a `transport` target; absent for the other kinds.
  const std::optional<CastTransportID>& transportID() const noexcept { return transportID_; }

  bool operator==(const CastMessageTarget&) const = default;

 private:
  explicit CastMessageTarget(Kind kind, std::optional<CastTransportID> id = std::nullopt)
      : kind_(kind), transportID_(std::move(id)) {}

  Kind kind_;
  std::optional<CastTransportID> transportID_;
};

}  // namespace beamwright
