/*
 * Round-trips a receiver status through JSON, with a focus on its optional flags. An absent flag
 * and a false one must differ in equality, in hash and in encoded form. An idle status with only
 * volume set encodes to a single volume object. Decoding throws when volume, its muted flag or the
 * running app's required fields are missing, or when a flag has the wrong JSON type.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <type_traits>
#include <unordered_set>

#include <boost/json/parse.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"
#include "Beamwright/Public/Models/Device/CastReceiverStatus.hpp"

namespace beamwright {
namespace {

TEST(CastReceiverStatusTest, roundTripsAndTellsAbsentFromFalse) {
  const CastRunningApp app{CastAppID::defaultMediaReceiver(),
                           "Default Media Receiver",
                           CastAppSessionID{"s-1"},
                           CastTransportID{"web-7"},
                           "Ready to cast",
                           {"urn:x-cast:com.google.cast.media", "urn:x-cast:com.google.cast.tp.connection"}};
  // The fields are positional: volume as level and muted, then the running app, then isStandBy set
  // to false, then the last flag left absent.
  const CastReceiverStatus status{{0.35, false}, app, false, std::nullopt};
  EXPECT_EQ(decodeJSONText<CastReceiverStatus>(encodeJSONText(status)), status);

  CastReceiverStatus absent = status;
  absent.isStandBy = std::nullopt;
  EXPECT_NE(absent, status);
  EXPECT_NE(std::hash<CastReceiverStatus>{}(absent), std::hash<CastReceiverStatus>{}(status));
  // Absent flags must be left out of the object, not written as null.
  const auto tree = boost::json::parse(encodeJSONText(absent)).as_object();
  EXPECT_FALSE(tree.contains("isStandBy"));
  EXPECT_FALSE(tree.contains("isActiveInput"));

  const CastReceiverStatus idle{{1.0, true}, std::nullopt, std::nullopt, std::nullopt};
  // A level of 1.0 is written as the integer 1, and every absent optional key is left out.
  EXPECT_EQ(encodeJSONText(idle), R"({"volume":{"level":1,"muted":true}})");
  EXPECT_EQ(decodeJSONText<CastReceiverStatus>(R"({"volume":{"level":1,"muted":true}})"), idle);
  for (const char* bad :
       {R"({})", R"({"volume":{"level":1}})", R"({"volume":{"level":1,"muted":true},"app":{"appID":"A"}})",
        R"({"volume":{"level":1,"muted":true},"isStandBy":"no"})"}) {
    EXPECT_THROW(decodeJSONText<CastReceiverStatus>(bad), JSONDecodingError) << bad;
  }
}

}  // namespace
}  // namespace beamwright
