#pragma once

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Core/RawValueTable.hpp"
#include "Beamwright/Public/Session/CastSessionTypes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace beamwright {

// Tunables of one cast session and the back-off of its automatic recovery.
// Plain values: the session copies its configuration once and never changes it.
// The initializers normalise their numbers so a policy built through them holds
// only usable values; a policy decoded from JSON is taken as it stands.

enum class CastSessionTypes::ReconnectBackoffStrategy : std::uint8_t { fixed, exponential };

enum class CastSessionTypes::StateRestorationPolicy : std::uint8_t { receiverOnly, receiverAndMedia };

template <>
struct RawValueTable<CastSessionTypes::ReconnectBackoffStrategy> {
  static constexpr std::array<std::string_view, 2> values{"fixed", "exponential"};
};

template <>
struct RawValueTable<CastSessionTypes::StateRestorationPolicy> {
  static constexpr std::array<std::string_view, 2> values{"receiverOnly", "receiverAndMedia"};
};

struct CastSessionTypes::ReconnectPolicy {
  // Defaults are the policy a configuration builds for a retry delay of 1 s.
  ReconnectBackoffStrategy backoffStrategy = ReconnectBackoffStrategy::exponential;
  double initialDelay = 1;
  double maxDelay = 30;
  double multiplier = 2;
  double jitterFactor = 0.2;
  std::optional<std::int64_t> maxAttempts;
  bool waitsForReachableNetworkPath = true;
  std::optional<double> networkPathWaitTimeout;

  // Normalising initializer: negative or NaN delays and time-out become 0, the
  // multiplier is at least 1, the jitter lies in [0, 1], a negative cap is 0.
  static ReconnectPolicy make(ReconnectBackoffStrategy backoffStrategy, double initialDelay, double maxDelay,
                              double multiplier, double jitterFactor, std::optional<std::int64_t> maxAttempts,
                              bool waitsForReachableNetworkPath, std::optional<double> networkPathWaitTimeout);

  static ReconnectPolicy exponential(double initialDelay, double maxDelay, double multiplier, double jitterFactor,
                                     std::optional<std::int64_t> maxAttempts, bool waitsForReachableNetworkPath,
                                     std::optional<double> networkPathWaitTimeout);

  // Both delays are the normalised `delay`; the multiplier is exactly 1.
  static ReconnectPolicy fixed(double delay, double jitterFactor, std::optional<std::int64_t> maxAttempts,
                               bool waitsForReachableNetworkPath, std::optional<double> networkPathWaitTimeout);

  // Seconds to wait before reconnect attempt `attempt` (1-based); 0 for attempts
  // below 1. `randomUnit` in [0, 1] spreads the delay over
  // [d·(1−jitter), d·(1+jitter)]; values outside are clamped, NaN counts as 0.
  // Never negative, never NaN.
  double retryDelay(std::int64_t attempt, double randomUnit) const noexcept;

  bool operator==(const ReconnectPolicy&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(ReconnectPolicy, (backoffStrategy, initialDelay, maxDelay, multiplier, jitterFactor,
                                                  maxAttempts, waitsForReachableNetworkPath, networkPathWaitTimeout))
};

// Defaults are those the cast front end uses: 10 s connect and command
// time-outs, 5 s heartbeat, automatic recovery from 1 s, media restored.
struct CastSessionTypes::Configuration {
  double connectTimeout = 10;
  double commandTimeout = 10;
  double heartbeatInterval = 5;
  bool autoReconnect = true;
  double reconnectRetryDelay = 1;  // always the policy's initialDelay after make()
  ReconnectPolicy reconnectPolicy;
  StateRestorationPolicy stateRestorationPolicy = StateRestorationPolicy::receiverAndMedia;

  // Without a policy: exponential from `reconnectRetryDelay` (clamped at 0) to
  // 30 s, multiplier 2, jitter 0.2, no cap, waiting for a usable network path.
  // A given policy is taken unchanged and `reconnectRetryDelay` is ignored.
  static Configuration make(double connectTimeout, double commandTimeout, double heartbeatInterval, bool autoReconnect,
                            double reconnectRetryDelay, std::optional<ReconnectPolicy> reconnectPolicy,
                            StateRestorationPolicy stateRestorationPolicy);

  bool operator==(const Configuration&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(Configuration, (connectTimeout, commandTimeout, heartbeatInterval, autoReconnect,
                                                reconnectRetryDelay, reconnectPolicy, stateRestorationPolicy))
};

}  // namespace beamwright
