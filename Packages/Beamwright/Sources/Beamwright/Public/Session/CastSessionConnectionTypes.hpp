#pragma once

#include "Beamwright/Public/Core/CastError.hpp"
#include "Beamwright/Public/Core/RawValueTable.hpp"
#include "Beamwright/Public/Session/CastSessionTypes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace beamwright {

// How a session's control channel stands: why it went down, its current state
// and one change of state. Plain immutable values, copied freely between
// strands. Only `DisconnectReason` has a text (and JSON) form.

enum class CastSessionTypes::DisconnectReason : std::uint8_t {
  requested,
  remoteClosed,
  heartbeatTimeout,
  networkError
};

template <>
struct RawValueTable<CastSessionTypes::DisconnectReason> {
  static constexpr std::array<std::string_view, 4> values{"requested", "remoteClosed", "heartbeatTimeout",
                                                          "networkError"};
};

class CastSessionTypes::ConnectionState {
 public:
  enum class Case : std::uint8_t { disconnected, connecting, connected, reconnecting, failed };

  static ConnectionState disconnected() { return ConnectionState(Case::disconnected); }
  static ConnectionState connecting() { return ConnectionState(Case::connecting); }
  static ConnectionState connected() { return ConnectionState(Case::connected); }
  static ConnectionState reconnecting() { return ConnectionState(Case::reconnecting); }
  static ConnectionState failed(CastError error) { return ConnectionState(Case::failed, std::move(error)); }

  ConnectionState() = default;  // disconnected, the initial state

  Case kind() const noexcept { return case_; }
  // The error of `failed`; absent in every other state.
  const std::optional<CastError>& error() const noexcept { return error_; }

  bool operator==(const ConnectionState&) const = default;

 private:
  explicit ConnectionState(Case c, std::optional<CastError> error = std::nullopt)
      : case_(c), error_(std::move(error)) {}

  Case case_ = Case::disconnected;
  std::optional<CastError> error_;
};

class CastSessionTypes::ConnectionEvent {
 public:
  enum class Case : std::uint8_t { connected, disconnected, reconnected, error };

  static ConnectionEvent connected() { return ConnectionEvent(Case::connected); }
  static ConnectionEvent disconnected(std::optional<DisconnectReason> reason) {
    ConnectionEvent event(Case::disconnected);
    event.reason_ = reason;
    return event;
  }
  static ConnectionEvent reconnected() { return ConnectionEvent(Case::reconnected); }
  static ConnectionEvent error(CastError error) {
    ConnectionEvent event(Case::error);
    event.error_ = std::move(error);
    return event;
  }

  Case kind() const noexcept { return case_; }
  // The reason of `disconnected`, which may itself be absent.
  const std::optional<DisconnectReason>& reason() const noexcept { return reason_; }
  // The error of `error`; absent for every other case.
  const std::optional<CastError>& error() const noexcept { return error_; }

  bool operator==(const ConnectionEvent&) const = default;

 private:
  explicit ConnectionEvent(Case c) : case_(c) {}

  Case case_;
  std::optional<DisconnectReason> reason_;
  std::optional<CastError> error_;
};

// Where a session's writes stood at one moment (CastSession::writeMark()), for
// a later wait for the device to acknowledge what was written since.
struct CastSessionTypes::WriteMark {
  std::uint64_t unacknowledgedEnds = 0;  // the channels that had ended holding bytes the device had not taken

  bool operator==(const WriteMark&) const = default;
};

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastSessionTypes::ConnectionState> {
  std::size_t operator()(const beamwright::CastSessionTypes::ConnectionState& state) const noexcept;
};

template <>
struct std::hash<beamwright::CastSessionTypes::ConnectionEvent> {
  std::size_t operator()(const beamwright::CastSessionTypes::ConnectionEvent& event) const noexcept;
};
