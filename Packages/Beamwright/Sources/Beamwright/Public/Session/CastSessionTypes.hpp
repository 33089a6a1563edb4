#pragma once

#include <cstdint>

namespace beamwright {

// The value types a cast session hands out and takes in, declared here so that
// the session, its runtime and the connection can name them without pulling in
// each other. `CastSession` derives from this struct, so callers write
// `CastSession::Configuration`; each type is defined in its own header in this
// folder. Plain values: no threading or lifetime concerns beyond the callbacks
// of `Observability` (see CastSessionObservability.hpp).
struct CastSessionTypes {
  // CastSessionConfiguration.hpp
  enum class ReconnectBackoffStrategy : std::uint8_t;
  enum class StateRestorationPolicy : std::uint8_t;
  struct ReconnectPolicy;
  struct Configuration;

  // CastSessionObservability.hpp
  struct LogEvent;
  struct MetricEvent;
  struct TraceEvent;
  struct Observability;

  // CastSessionConnectionTypes.hpp
  enum class DisconnectReason : std::uint8_t;
  class ConnectionState;
  class ConnectionEvent;
  struct WriteMark;

  // CastSessionNamespaceTypes.hpp
  class NamespaceTarget;
  struct NamespaceMessage;
  class NamespacePayload;
  struct NamespaceEvent;
  struct NamespaceHandlerToken;
  struct ControllerToken;

  // CastSessionStateTypes.hpp
  struct StateSnapshot;
  class StateEvent;
};

}  // namespace beamwright
