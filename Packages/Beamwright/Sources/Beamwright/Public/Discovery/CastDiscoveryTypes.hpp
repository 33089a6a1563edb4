#pragma once

// The values in which discovery is configured and reports: its configuration, its state
// and the events it publishes to subscribers. Plain values, safe to pass between threads.
// CastDiscovery exposes them as CastDiscovery::Configuration, ::State and ::Event.

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <variant>

#include "Beamwright/Public/Core/CastError.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"

namespace beamwright {

struct CastDiscoveryConfiguration {
  bool includeGroups = true;
  // Present and > 0: discovery stops itself that long after each successful start.
  std::optional<double> browseTimeout;
  bool enableSSDPFallback = false;

  // Floating-point comparison of the timeout; absent equals only absent.
  friend bool operator==(const CastDiscoveryConfiguration&, const CastDiscoveryConfiguration&) = default;
};

class CastDiscoveryState {
 public:
  enum class Kind { stopped, starting, running, failed };

  CastDiscoveryState() : CastDiscoveryState(Kind::stopped, std::nullopt) {}
  static CastDiscoveryState stopped() { return CastDiscoveryState(Kind::stopped, std::nullopt); }
  static CastDiscoveryState starting() { return CastDiscoveryState(Kind::starting, std::nullopt); }
  static CastDiscoveryState running() { return CastDiscoveryState(Kind::running, std::nullopt); }
  static CastDiscoveryState failed(CastError error) { return CastDiscoveryState(Kind::failed, std::move(error)); }

  Kind kind() const noexcept { return kind_; }
  // The error of `failed`; absent for every other state.
  const std::optional<CastError>& error() const noexcept { return error_; }

  friend bool operator==(const CastDiscoveryState&, const CastDiscoveryState&) = default;

 private:
  CastDiscoveryState(Kind kind, std::optional<CastError> error) : kind_(kind), error_(std::move(error)) {}
  Kind kind_;
  std::optional<CastError> error_;
};

// What CastDiscovery tells its subscribers. The alternatives are in declaration order.
struct CastDiscoveryEvent {
  struct Started {
    friend bool operator==(const Started&, const Started&) = default;
  };
  struct Stopped {
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };
  struct DeviceUpserted {
    CastDeviceDescriptor device;
    bool isNew = false;
    friend bool operator==(const DeviceUpserted&, const DeviceUpserted&) = default;
  };
  struct DeviceRemoved {
    CastDeviceID id;
    friend bool operator==(const DeviceRemoved&, const DeviceRemoved&) = default;
  };
  struct Error {
    CastError error;
    friend bool operator==(const Error&, const Error&) = default;
  };

  std::variant<Started, Stopped, DeviceUpserted, DeviceRemoved, Error> value;
  friend bool operator==(const CastDiscoveryEvent&, const CastDiscoveryEvent&) = default;
};

// What a discovery backend reports to the discovery service.
struct CastDiscoveryBrowserEvent {
  struct DeviceUpserted {
    CastDeviceDescriptor device;
    friend bool operator==(const DeviceUpserted&, const DeviceUpserted&) = default;
  };
  struct DeviceRemoved {
    CastDeviceID id;
    friend bool operator==(const DeviceRemoved&, const DeviceRemoved&) = default;
  };
  struct Error {
    CastError error;
    friend bool operator==(const Error&, const Error&) = default;
  };

  std::variant<DeviceUpserted, DeviceRemoved, Error> value;
  friend bool operator==(const CastDiscoveryBrowserEvent&, const CastDiscoveryBrowserEvent&) = default;
};

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastDiscoveryConfiguration> {
  std::size_t operator()(const beamwright::CastDiscoveryConfiguration& c) const noexcept;
};
template <>
struct std::hash<beamwright::CastDiscoveryState> {
  std::size_t operator()(const beamwright::CastDiscoveryState& s) const noexcept;
};
template <>
struct std::hash<beamwright::CastDiscoveryEvent> {
  std::size_t operator()(const beamwright::CastDiscoveryEvent& e) const noexcept;
};
template <>
struct std::hash<beamwright::CastDiscoveryBrowserEvent> {
  std::size_t operator()(const beamwright::CastDiscoveryBrowserEvent& e) const noexcept;
};
