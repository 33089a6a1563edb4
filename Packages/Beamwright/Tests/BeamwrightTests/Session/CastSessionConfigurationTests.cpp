/*
 * Checks the reconnect policy and session configuration value types. It covers retryDelay's
 * backoff ladder, jitter and clamping over attempts and random units, and the normalisation done
 * by the exponential, fixed and make factories. It also checks how Configuration::make derives its
 * policy from a retry delay or keeps a given one, the exact raw enum strings, and the JSON coding
 * of both types. Policies built through the factories are normalised, while policies filled by
 * assigning fields or by decoding JSON are not; the tests show retryDelay still returns
 * non-negative delays for the latter.
 */
#include "Beamwright/Public/Session/CastSessionConfiguration.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace beamwright {
namespace {

using testing::encodesTo;
using testing::failsToDecode;
using testing::roundTrips;
using Types = CastSessionTypes;
using ReconnectPolicy = CastSessionTypes::ReconnectPolicy;
using Configuration = CastSessionTypes::Configuration;
using Strategy = CastSessionTypes::ReconnectBackoffStrategy;
using Restoration = CastSessionTypes::StateRestorationPolicy;

// Expected encoding of the default policy built by frontEndConfiguration. maxAttempts and
// networkPathWaitTimeout are nullopt there, so neither key appears.
const char* kPolicy = R"({"backoffStrategy":"exponential","initialDelay":1,"maxDelay":30,"multiplier":2,
    "jitterFactor":0.2,"waitsForReachableNetworkPath":true})";

// NaN and infinity feed the rows that check how retryDelay and the factories treat non-finite
// input.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The arguments are connect time-out, command time-out, heartbeat interval, autoReconnect,
// reconnect retry delay, optional policy and restoration policy, as
// withoutPolicyBuildsTheDefaultExponentialPolicy reads them back. With no policy given, make
// builds an exponential one that starts at the retry delay of 1 s.
Configuration frontEndConfiguration() {
  return Configuration::make(10, 10, 5, true, 1, std::nullopt, Restoration::receiverAndMedia);
}

// The default policy starts at 1 s, doubles per attempt and caps at 30 s, then scales by 1 +
// 0.2·(2u − 1) for random unit u. Attempt 4 has base 8, giving 6.4 at u=0 and 9.6 at u=1. Attempt
// 6 would be 32 but is capped to 30; the jitter applies after the cap, so the upper bound of 36
// exceeds maxDelay.
TEST(CastReconnectPolicy, defaultLadderOverTenAttemptsWithJitterBounds) {
  const ReconnectPolicy policy = frontEndConfiguration().reconnectPolicy;
  struct Row {
    std::int64_t attempt;
    double low, middle, high;  // random unit 0, 0.5, 1
  };
  const Row rows[] = {
      {1, 0.8, 1, 1.2}, {2, 1.6, 2, 2.4}, {3, 3.2, 4, 4.8}, {4, 6.4, 8, 9.6}, {5, 12.8, 16, 19.2},
      {6, 24, 30, 36},  {7, 24, 30, 36},  {8, 24, 30, 36},  {9, 24, 30, 36},  {10, 24, 30, 36},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.attempt);
    EXPECT_DOUBLE_EQ(policy.retryDelay(row.attempt, 0), row.low);
    EXPECT_DOUBLE_EQ(policy.retryDelay(row.attempt, 0.5), row.middle);
    EXPECT_DOUBLE_EQ(policy.retryDelay(row.attempt, 1), row.high);
    // Units between the three exact points are only required to land inside the row's bounds.
    for (double u : {0.1, 0.37, 0.9}) {
      const double delay = policy.retryDelay(row.attempt, u);
      EXPECT_GE(delay, row.low);
      EXPECT_LE(delay, row.high);
    }
  }
}

TEST(CastReconnectPolicy, steeperLadderFollowsTheFormulaOverTenAttempts) {
  // initial 0.5 s, ×3 per attempt, capped at 100 s, jitter ±50 %.
  const ReconnectPolicy policy = ReconnectPolicy::exponential(0.5, 100, 3, 0.5, std::nullopt, false, std::nullopt);
  // The values are 0.5·3^(attempt−1). The sixth attempt would be 121.5, so it and every later one
  // hold at the 100 s cap.
  const double base[] = {0.5, 1.5, 4.5, 13.5, 40.5, 100, 100, 100, 100, 100};
  for (std::int64_t attempt = 1; attempt <= 10; ++attempt) {
    SCOPED_TRACE(attempt);
    const double d = base[attempt - 1];
    EXPECT_DOUBLE_EQ(policy.retryDelay(attempt, 0), d * 0.5);
    EXPECT_DOUBLE_EQ(policy.retryDelay(attempt, 0.5), d);
    EXPECT_DOUBLE_EQ(policy.retryDelay(attempt, 1), d * 1.5);
  }
}

TEST(CastReconnectPolicy, retryDelayEdgeCases) {
  const ReconnectPolicy noJitter = ReconnectPolicy::exponential(1, 30, 2, 0, std::nullopt, true, std::nullopt);
  const ReconnectPolicy fixedHalfJitter = ReconnectPolicy::fixed(3, 0.5, std::nullopt, false, std::nullopt);
  // The cap lies below the starting delay, so the cap rather than the growth decides every
  // attempt.
  const ReconnectPolicy capBelowStart = ReconnectPolicy::exponential(10, 2, 2, 0, std::nullopt, true, std::nullopt);
  struct Row {
    const char* name;
    // This member is a reference, so each row must not outlive the three policies declared above
    // it.
    const ReconnectPolicy& policy;
    std::int64_t attempt;
    double unit;
    double expected;
  };
  // Attempts of zero or below give no delay, even at the most negative value. The fifth attempt is
  // 1·2⁴ = 16, and the sixth, 32, is cut to 30, as is an attempt so large that the growth
  // overflows. For the fixed policy the base is 3 at every attempt and u is clamped to [0, 1]: NaN
  // is taken as 0 (3·0.5 = 1.5) and infinity as 1 (3·1.5 = 4.5).
  const Row rows[] = {
      {"attempt 0", noJitter, 0, 0.5, 0},
      {"negative attempt", noJitter, -4, 0.5, 0},
      {"most negative attempt", noJitter, std::numeric_limits<std::int64_t>::min(), 0.5, 0},
      {"first", noJitter, 1, 0.5, 1},
      {"fifth", noJitter, 5, 0.5, 16},
      {"sixth capped", noJitter, 6, 0.5, 30},
      {"sixtieth capped", noJitter, 60, 0.5, 30},
      {"huge attempt overflows to the cap", noJitter, std::numeric_limits<std::int64_t>::max(), 0.5, 30},
      {"fixed u=0", fixedHalfJitter, 3, 0, 1.5},
      {"fixed u=0.5", fixedHalfJitter, 3, 0.5, 3},
      {"fixed u=1", fixedHalfJitter, 3, 1, 4.5},
      {"fixed u above 1 clamps", fixedHalfJitter, 3, 7, 4.5},
      {"fixed u below 0 clamps", fixedHalfJitter, 3, -2, 1.5},
      {"fixed u NaN counts as lowest", fixedHalfJitter, 3, nan, 1.5},
      {"fixed u infinite counts as highest", fixedHalfJitter, 3, inf, 4.5},
      {"maximum below initial caps attempt 1", capBelowStart, 1, 0.5, 2},
      {"maximum below initial caps attempt 9", capBelowStart, 9, 0.5, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_DOUBLE_EQ(row.policy.retryDelay(row.attempt, row.unit), row.expected);
  }
}

TEST(CastReconnectPolicy, undecodedNumbersStillGiveNonNegativeDelays) {
  // Values that skipped normalisation (as a decoded policy may hold them).
  ReconnectPolicy policy;
  // Fields are set directly, so none of the factories' clamping applies. retryDelay still returns
  // 0 for the negative initial delay.
  policy.backoffStrategy = Strategy::fixed;
  policy.initialDelay = -5;
  policy.maxDelay = 30;
  policy.jitterFactor = 3;
  EXPECT_EQ(policy.retryDelay(1, 0), 0);

  policy.initialDelay = 4;
  EXPECT_EQ(policy.retryDelay(1, 0), 0);  // 4 - 3·4 is negative
  // At u=1 the same jitter lifts the delay to 4 + 3·4 = 16, which is still under the 30 s cap.
  EXPECT_DOUBLE_EQ(policy.retryDelay(1, 1), 16);

  // A NaN initial delay gives 0 whatever the unit.
  policy.initialDelay = nan;
  EXPECT_EQ(policy.retryDelay(1, 1), 0);

  policy.initialDelay = 4;
  policy.maxDelay = nan;  // caps nothing
  policy.jitterFactor = nan;
  // With NaN jitter the unit has no effect, so u=1 returns the bare 4 s, and the NaN cap leaves it
  // untouched.
  EXPECT_DOUBLE_EQ(policy.retryDelay(1, 1), 4);
}

// The factories clamp the multiplier to at least 1 (NaN becomes 1) and jitter to [0, 1] (NaN
// becomes 0). Negative maxAttempts and a negative wait time-out become 0, and absent optionals
// stay absent.
TEST(CastReconnectPolicy, initializersNormalise) {
  const auto exponential = [](double multiplier, double jitter, std::optional<std::int64_t> attempts,
                              std::optional<double> wait) {
    return ReconnectPolicy::exponential(1, 30, multiplier, jitter, attempts, true, wait);
  };
  EXPECT_EQ(exponential(0.5, 0, {}, {}).multiplier, 1.0);
  EXPECT_EQ(exponential(nan, 0, {}, {}).multiplier, 1.0);
  EXPECT_EQ(exponential(3, 1.7, {}, {}).jitterFactor, 1.0);
  EXPECT_EQ(exponential(3, -0.1, {}, {}).jitterFactor, 0.0);
  EXPECT_EQ(exponential(3, nan, {}, {}).jitterFactor, 0.0);
  EXPECT_EQ(exponential(3, 0, -2, {}).maxAttempts, std::optional<std::int64_t>(0));
  EXPECT_EQ(exponential(3, 0, 4, {}).maxAttempts, std::optional<std::int64_t>(4));
  EXPECT_EQ(exponential(3, 0, {}, -1).networkPathWaitTimeout, std::optional<double>(0));
  EXPECT_EQ(exponential(3, 0, {}, {}).networkPathWaitTimeout, std::nullopt);

  // A fixed policy with a negative delay ends with both delays at 0 and a multiplier of 1.
  const ReconnectPolicy negativeFixed = ReconnectPolicy::fixed(-1, 0.2, {}, false, {});
  EXPECT_EQ(negativeFixed.backoffStrategy, Strategy::fixed);
  EXPECT_EQ(negativeFixed.initialDelay, 0);
  EXPECT_EQ(negativeFixed.maxDelay, 0);
  EXPECT_EQ(negativeFixed.multiplier, 1.0);

  // NaN delays and a NaN wait time-out all normalise to 0.
  const ReconnectPolicy nanDelays = ReconnectPolicy::make(Strategy::exponential, nan, nan, 2, 0, {}, false, nan);
  EXPECT_EQ(nanDelays.initialDelay, 0);
  EXPECT_EQ(nanDelays.maxDelay, 0);
  EXPECT_EQ(nanDelays.networkPathWaitTimeout, std::optional<double>(0));

  // Negative zero is not rewritten to positive zero, so its sign bit survives normalisation.
  const ReconnectPolicy negativeZero = ReconnectPolicy::make(Strategy::fixed, -0.0, 1, 1, 0, {}, false, {});
  EXPECT_TRUE(std::signbit(negativeZero.initialDelay));
}

TEST(CastSessionConfiguration, withoutPolicyBuildsTheDefaultExponentialPolicy) {
  const Configuration configuration = frontEndConfiguration();
  EXPECT_EQ(configuration.reconnectPolicy,
            ReconnectPolicy::exponential(1, 30, 2, 0.2, std::nullopt, true, std::nullopt));
  // The retry delay matches the built policy's initialDelay of 1.
  EXPECT_EQ(configuration.reconnectRetryDelay, 1);
  EXPECT_EQ(configuration.connectTimeout, 10);
  EXPECT_EQ(configuration.commandTimeout, 10);
  EXPECT_EQ(configuration.heartbeatInterval, 5);
  EXPECT_TRUE(configuration.autoReconnect);
  EXPECT_EQ(configuration.stateRestorationPolicy, Restoration::receiverAndMedia);
  EXPECT_EQ(configuration, Configuration{});  // the defaults are the front end's

  // A negative retry delay is clamped to 0 both in the built policy and in reconnectRetryDelay
  // itself.
  const Configuration negative = Configuration::make(10, 10, 5, true, -3, std::nullopt, Restoration::receiverOnly);
  EXPECT_EQ(negative.reconnectPolicy.initialDelay, 0);
  EXPECT_EQ(negative.reconnectRetryDelay, 0);
}

TEST(CastSessionConfiguration, givenPolicyWinsOverRetryDelayAndIsNotNormalisedAgain) {
  const Configuration fixed = Configuration::make(
      10, 10, 5, true, 1, ReconnectPolicy::fixed(5, 0, std::nullopt, false, std::nullopt), Restoration::receiverOnly);
  // The given policy's 5 s delay replaces the retry delay of 1 passed to make.
  EXPECT_EQ(fixed.reconnectRetryDelay, 5);
  EXPECT_EQ(fixed.reconnectPolicy.backoffStrategy, Strategy::fixed);

  // A default-constructed policy with an out-of-range jitter of 4 passes through make unclamped.
  ReconnectPolicy raw;
  raw.jitterFactor = 4;
  EXPECT_EQ(Configuration::make(1, 1, 1, false, 1, raw, Restoration::receiverOnly).reconnectPolicy.jitterFactor, 4);

  // Time-outs are stored as given.
  const Configuration odd = Configuration::make(-1, 0, nan, false, 1, std::nullopt, Restoration::receiverOnly);
  EXPECT_EQ(odd.connectTimeout, -1);
  EXPECT_TRUE(std::isnan(odd.heartbeatInterval));
  EXPECT_NE(odd, odd);  // NaN makes a configuration unequal even to itself
}

// Raw strings must match exactly; a different capital letter gives nullopt rather than a near
// match.
TEST(CastSessionConfiguration, enumerationRawValuesAreExact) {
  EXPECT_EQ(fromRawValue<Strategy>("exponential"), Strategy::exponential);
  EXPECT_EQ(fromRawValue<Strategy>("fixed"), Strategy::fixed);
  EXPECT_EQ(fromRawValue<Strategy>("Fixed"), std::nullopt);
  EXPECT_EQ(fromRawValue<Restoration>("receiverOnly"), Restoration::receiverOnly);
  EXPECT_EQ(fromRawValue<Restoration>("receiverandmedia"), std::nullopt);
  EXPECT_EQ(rawValue(Restoration::receiverAndMedia), "receiverAndMedia");
}

TEST(CastSessionConfigurationJSON, configurationRoundTripsAndLeavesOutAbsentPolicyFields) {
  const auto configuration =
      Types::Configuration::make(10, 10, 5, true, 1, std::nullopt, Types::StateRestorationPolicy::receiverAndMedia);
  // The policy encodes without its absent optional keys, and each configuration decodes back equal
  // to itself.
  EXPECT_TRUE(encodesTo(configuration.reconnectPolicy, kPolicy));
  EXPECT_TRUE(roundTrips(configuration));
  EXPECT_TRUE(
      roundTrips(Types::Configuration::make(1, 2, 3, false, 4, Types::ReconnectPolicy::fixed(2.5, 0.1, 3, false, 7.5),
                                            Types::StateRestorationPolicy::receiverOnly)));

  // A decoded policy is not normalised, and the retry delay is kept even where it differs.
  const auto decoded = decodeJSONText<Types::Configuration>(
      R"({"connectTimeout":10,"commandTimeout":10,"heartbeatInterval":5,"autoReconnect":true,"reconnectRetryDelay":9,
          "stateRestorationPolicy":"receiverOnly","reconnectPolicy":{"backoffStrategy":"fixed","initialDelay":-1,
          "maxDelay":3,"multiplier":0.5,"jitterFactor":4,"waitsForReachableNetworkPath":false,"maxAttempts":null}})");
  // reconnectRetryDelay stays 9 although the policy's initialDelay is −1. The jitter of 4 and the
  // negative delay are also kept as decoded.
  EXPECT_EQ(decoded.reconnectRetryDelay, 9);
  EXPECT_EQ(decoded.reconnectPolicy.jitterFactor, 4);
  EXPECT_EQ(decoded.reconnectPolicy.initialDelay, -1);
  // An explicit null for maxAttempts decodes as absent.
  EXPECT_EQ(decoded.reconnectPolicy.maxAttempts, std::nullopt);
  // retryDelay still turns the negative decoded delay into 0.
  EXPECT_EQ(decoded.reconnectPolicy.retryDelay(1, 0), 0);

  // These are rejected in turn: a missing waitsForReachableNetworkPath, an unknown strategy name,
  // and a delay given as a string instead of a number.
  for (const char* bad : {
           R"({"backoffStrategy":"exponential","initialDelay":1,"maxDelay":30,"multiplier":2,"jitterFactor":0.2})",
           R"({"backoffStrategy":"linear","initialDelay":1,"maxDelay":30,"multiplier":2,"jitterFactor":0.2,
               "waitsForReachableNetworkPath":true})",
           R"({"backoffStrategy":"exponential","initialDelay":"1","maxDelay":30,"multiplier":2,"jitterFactor":0.2,
               "waitsForReachableNetworkPath":true})",
       }) {
    EXPECT_TRUE(failsToDecode<Types::ReconnectPolicy>(bad)) << bad;
  }
}

}  // namespace
}  // namespace beamwright
