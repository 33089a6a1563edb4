/*
 * Serialises the reconnect policy and the session configuration to and from JSON, and builds them
 * with their numbers made usable. Policy make() runs every number through two clamping helpers;
 * exponential() and fixed() only choose the arguments they forward to it. Configuration::make()
 * either takes a given policy unchanged or builds the default exponential one, then copies its
 * initial delay into reconnectRetryDelay. retryDelay() turns a policy and an attempt number into
 * seconds: base delay first, then the maxDelay cap, then jitter.
 */
#include "Beamwright/Public/Session/CastSessionConfiguration.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

#include <algorithm>
#include <cmath>

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastSessionTypes::ReconnectPolicy)
BEAMWRIGHT_JSON_RECORD_CODING(CastSessionTypes::Configuration)

namespace {

// NaN fails `x >= 0`, so it lands on 0 as well; -0.0 passes and stays.
double nonNegative(double x) noexcept { return x >= 0 ? x : 0; }

// NaN fails `x >= 1` too, so it becomes 1, as does any value below 1 (0.5 gives 1).
double atLeastOne(double x) noexcept { return x >= 1 ? x : 1; }

}  // namespace

CastSessionTypes::ReconnectPolicy CastSessionTypes::ReconnectPolicy::make(
    ReconnectBackoffStrategy backoffStrategy, double initialDelay, double maxDelay, double multiplier,
    double jitterFactor, std::optional<std::int64_t> maxAttempts, bool waitsForReachableNetworkPath,
    std::optional<double> networkPathWaitTimeout) {
  ReconnectPolicy policy;
  policy.backoffStrategy = backoffStrategy;
  policy.initialDelay = nonNegative(initialDelay);
  policy.maxDelay = nonNegative(maxDelay);
  policy.multiplier = atLeastOne(multiplier);
  const double jitter = nonNegative(jitterFactor);
  // After nonNegative the jitter lies in [0, inf], so this caps it at 1: 1.5 gives 1, and NaN has
  // already become 0.
  policy.jitterFactor = jitter > 1 ? 1 : jitter;
  // A negative cap becomes 0; an absent cap stays absent, which means no limit on attempts.
  if (maxAttempts) policy.maxAttempts = std::max<std::int64_t>(*maxAttempts, 0);
  policy.waitsForReachableNetworkPath = waitsForReachableNetworkPath;
  // An absent time-out is kept absent rather than turned into 0.
  if (networkPathWaitTimeout) policy.networkPathWaitTimeout = nonNegative(*networkPathWaitTimeout);
  return policy;
}

CastSessionTypes::ReconnectPolicy CastSessionTypes::ReconnectPolicy::exponential(
    double initialDelay, double maxDelay, double multiplier, double jitterFactor,
    std::optional<std::int64_t> maxAttempts, bool waitsForReachableNetworkPath,
    std::optional<double> networkPathWaitTimeout) {
  return make(ReconnectBackoffStrategy::exponential, initialDelay, maxDelay, multiplier, jitterFactor, maxAttempts,
              waitsForReachableNetworkPath, networkPathWaitTimeout);
}

CastSessionTypes::ReconnectPolicy CastSessionTypes::ReconnectPolicy::fixed(
    double delay, double jitterFactor, std::optional<std::int64_t> maxAttempts, bool waitsForReachableNetworkPath,
    std::optional<double> networkPathWaitTimeout) {
  // Passing `delay` as both the initial and the maximum delay, with multiplier 1, makes every
  // attempt wait the same base time.
  return make(ReconnectBackoffStrategy::fixed, delay, delay, 1.0, jitterFactor, maxAttempts,
              waitsForReachableNetworkPath, networkPathWaitTimeout);
}

double CastSessionTypes::ReconnectPolicy::retryDelay(std::int64_t attempt, double randomUnit) const noexcept {
  // Attempt 0 or a negative attempt gets no wait.
  if (attempt < 1) return 0;
  double delay = initialDelay;
  if (backoffStrategy == ReconnectBackoffStrategy::exponential) {
    // With initial 1 and multiplier 2, attempt 4 gives 1·2^3 = 8 s, and attempt 6 gives 32 s,
    // which the cap below cuts to 30.
    delay = initialDelay * std::pow(multiplier, static_cast<double>(attempt - 1));
  }
  // 0 times an infinite power is NaN, so this turns that case into 0.
  delay = nonNegative(delay);
  if (maxDelay < delay) delay = maxDelay;  // a NaN maximum caps nothing
  // A jitter of 0 or NaN leaves the capped delay as it is.
  if (!(jitterFactor > 0)) return delay;
  // Maps randomUnit from [0, 1] onto [-1, 1]: 0.75 gives 0.5. Values below 0 and NaN give -1, and
  // values above 1 give 1.
  const double spread = (randomUnit < 0 || std::isnan(randomUnit)) ? -1.0 : 2.0 * std::min(randomUnit, 1.0) - 1.0;
  // With delay 8, jitter 0.2 and spread 0.5 this returns 8 + 0.5·1.6 = 8.8. With jitter 1 and
  // spread -1 it returns 0, and nonNegative keeps the result from going below 0.
  return nonNegative(delay + spread * (jitterFactor * delay));
}

CastSessionTypes::Configuration CastSessionTypes::Configuration::make(double connectTimeout, double commandTimeout,
                                                                      double heartbeatInterval, bool autoReconnect,
                                                                      double reconnectRetryDelay,
                                                                      std::optional<ReconnectPolicy> reconnectPolicy,
                                                                      StateRestorationPolicy stateRestorationPolicy) {
  Configuration configuration;
  configuration.connectTimeout = connectTimeout;
  configuration.commandTimeout = commandTimeout;
  configuration.heartbeatInterval = heartbeatInterval;
  configuration.autoReconnect = autoReconnect;
  if (reconnectPolicy) {
    configuration.reconnectPolicy = *reconnectPolicy;
  } else {
    // Built directly, not through the normalising initializer: the numbers are
    // already usable.
    ReconnectPolicy policy;
    // These match the ReconnectPolicy field defaults except for the initial delay, which comes
    // from reconnectRetryDelay.
    policy.backoffStrategy = ReconnectBackoffStrategy::exponential;
    policy.initialDelay = nonNegative(reconnectRetryDelay);
    policy.maxDelay = 30.0;
    policy.multiplier = 2.0;
    policy.jitterFactor = 0.2;
    policy.waitsForReachableNetworkPath = true;
    configuration.reconnectPolicy = policy;
  }
  // Holds on both branches: a given policy with initialDelay 3 overrides a reconnectRetryDelay of
  // 1, so the field reads 3.
  configuration.reconnectRetryDelay = configuration.reconnectPolicy.initialDelay;
  configuration.stateRestorationPolicy = stateRestorationPolicy;
  return configuration;
}

}  // namespace beamwright
