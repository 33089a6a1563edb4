/*
 * Checks the session's observability values. disabled() leaves the log, metric and trace callbacks
 * empty, and log events compare by every field, including metadata and timestamp. The enumerations
 * decode and encode only their exact raw text.
 */
#include "Beamwright/Public/Session/CastSessionConnectionTypes.hpp"
#include "Beamwright/Public/Session/CastSessionConfiguration.hpp"
#include "Beamwright/Public/Session/CastSessionObservability.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/string_generator.hpp>

namespace beamwright {
namespace {

using testing::encodesTo;
using testing::failsToDecode;
using testing::roundTrips;
using Types = CastSessionTypes;

TEST(CastSessionObservability, observabilityEventsCompareByContent) {
  EXPECT_FALSE(Types::Observability::disabled().onLog);
  EXPECT_FALSE(Types::Observability::disabled().onMetric);
  EXPECT_FALSE(Types::Observability::disabled().onTrace);

  // A fixed instant 100 s past the clock's epoch gives both events one shared timestamp.
  const auto at = std::chrono::system_clock::time_point{} + std::chrono::seconds{100};
  Types::LogEvent a{Types::LogEvent::Level::warning, "inbound_event_ignored", "Ignored", {}, at};
  a.metadata.emplace("namespace", "urn:x");
  a.metadata.emplace("error", "disconnected");
  // The same metadata added in the opposite order still compares equal, so insertion order plays
  // no part.
  Types::LogEvent b{Types::LogEvent::Level::warning, "inbound_event_ignored", "Ignored", {}, at};
  b.metadata.emplace("error", "disconnected");
  b.metadata.emplace("namespace", "urn:x");
  EXPECT_EQ(a, b);
  // A difference of one nanosecond in the timestamp is enough to make the events unequal.
  b.timestamp += std::chrono::nanoseconds{1};
  EXPECT_NE(a, b);

  // An empty name and unit are kept as given, and nothing is filled in for them.
  const Types::MetricEvent metric{"", 1.0, "", {}, at};
  EXPECT_EQ(metric.value, 1.0);
  EXPECT_EQ(metric.unit, "");
}

TEST(CastSessionObservability, enumerationsCodeAsTheirRawText) {
  EXPECT_EQ(decodeJSONText<Types::DisconnectReason>(R"("networkError")"), Types::DisconnectReason::networkError);
  EXPECT_TRUE(encodesTo(Types::DisconnectReason::remoteClosed, R"("remoteClosed")"));
  EXPECT_TRUE(failsToDecode<Types::DisconnectReason>(R"("closed")"));
  // A number is refused; only the raw text of a case decodes.
  EXPECT_TRUE(failsToDecode<Types::DisconnectReason>("1"));

  EXPECT_EQ(decodeJSONText<Types::LogEvent::Level>(R"("error")"), Types::LogEvent::Level::error);
  EXPECT_EQ(fromRawValue<Types::LogEvent::Level>("warning"), Types::LogEvent::Level::warning);
  // fromRawValue matches case-sensitively and in full, so a capitalised or shortened name gives
  // nullopt.
  EXPECT_EQ(fromRawValue<Types::LogEvent::Level>("Warning"), std::nullopt);
  EXPECT_EQ(fromRawValue<Types::LogEvent::Level>("warn"), std::nullopt);
  EXPECT_EQ(fromRawValue<Types::TraceEvent::Phase>("end"), Types::TraceEvent::Phase::end);
  EXPECT_EQ(fromRawValue<Types::TraceEvent::Phase>("End"), std::nullopt);
  EXPECT_TRUE(failsToDecode<Types::TraceEvent::Phase>(R"("middle")"));
  EXPECT_TRUE(failsToDecode<Types::StateRestorationPolicy>(R"("everything")"));
}

}  // namespace
}  // namespace beamwright
