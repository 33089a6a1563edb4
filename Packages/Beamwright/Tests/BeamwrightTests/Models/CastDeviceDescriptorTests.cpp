/*
 * Checks how a cast device descriptor and its capability enum are written to and read from JSON
 * text, and how descriptors compare. A fully populated kitchen descriptor and a bare one with
 * every optional field empty are encoded, searched or parsed back, and compared with the
 * originals. Hand-built JSON fragments then probe which inputs decoding accepts and which make it
 * throw JSONDecodingError. Equality and std::hash are checked to depend on what the capability set
 * contains, not on the order its items were inserted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <type_traits>
#include <unordered_set>

#include <boost/json/parse.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"
#include "Beamwright/Public/Core/UUIDText.hpp"
#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"

namespace beamwright {
namespace {

using Capability = CastDeviceCapability;

// Builds a descriptor with every optional field set. The UUID is given in lower case so the
// round-trip test can show that the encoder writes it in upper case.
CastDeviceDescriptor kitchen() {
  return {CastDeviceID{"Chromecast-0f3a"},
          "Kitchen speaker",
          "192.168.1.20",
          8009,
          "Google Home",
          "Google Inc.",
          parseUUID("0f3a9b2c-1d4e-4f5a-8b6c-7d8e9f0a1b2c"),
          {Capability::audio, Capability::group}};
}

// Raw capability names match case-sensitively, and an unknown name yields nullopt rather than a
// fallback value.
TEST(CastDeviceCapabilityTest, rawValuesMatchExactly) {
  EXPECT_EQ(fromRawValue<Capability>("video"), Capability::video);
  EXPECT_EQ(fromRawValue<Capability>("multizone"), Capability::multizone);
  EXPECT_EQ(fromRawValue<Capability>("Video"), std::nullopt);
  EXPECT_EQ(fromRawValue<Capability>("speaker"), std::nullopt);
  EXPECT_EQ(rawValue(Capability::group), "group");
}

TEST(CastDeviceDescriptorTest, roundTripsWithUpperCaseUUIDAndOmitsAbsentFields) {
  const CastDeviceDescriptor device = kitchen();
  const std::string text = encodeJSONText(device);
  EXPECT_NE(text.find(R"("uuid":"0F3A9B2C-1D4E-4F5A-8B6C-7D8E9F0A1B2C")"), std::string::npos) << text;
  EXPECT_EQ(decodeJSONText<CastDeviceDescriptor>(text), device);

  // With the three optionals empty, the encoder drops their keys entirely but still writes
  // capabilities as an empty array. Comparing parsed trees makes key order irrelevant.
  const CastDeviceDescriptor bare{CastDeviceID{"x"}, "X", "::1", 8009, std::nullopt, std::nullopt, std::nullopt, {}};
  const auto tree = boost::json::parse(encodeJSONText(bare));
  EXPECT_EQ(tree, boost::json::parse(R"({"id":"x","friendlyName":"X","host":"::1","port":8009,"capabilities":[]})"));
  EXPECT_EQ(decodeJSONText<CastDeviceDescriptor>(encodeJSONText(bare)), bare);
}

TEST(CastDeviceDescriptorTest, decodingRules) {
  const std::string base = R"("id":"x","friendlyName":"X","host":"h","port":8009)";
  const auto decode = [&](const std::string& rest) {
    return decodeJSONText<CastDeviceDescriptor>("{" + base + rest + "}");
  };

  // Capabilities decode into a std::set, so a repeated name collapses to one entry instead of
  // failing.
  EXPECT_EQ(decode(R"(,"capabilities":["audio","audio"])").capabilities, std::set<Capability>{Capability::audio});
  EXPECT_EQ(decode(R"(,"capabilities":[],"uuid":"0f3a9b2c-1d4e-4f5a-8b6c-7d8e9f0a1b2c")").uuid,
            parseUUID("0F3A9B2C-1D4E-4F5A-8B6C-7D8E9F0A1B2C"));
  // A null modelName decodes as absent, and an unknown key is ignored rather than rejected.
  EXPECT_EQ(decode(R"(,"capabilities":[],"modelName":null,"unknown":1)").modelName, std::nullopt);

  // Each rejected fragment breaks one rule. The rules are: a known, correctly cased capability
  // name; capabilities as an array; a UUID in bare hyphenated form; modelName as a string; and
  // capabilities present at all, which the empty last entry leaves out.
  const std::string rejected[]{
      R"(,"capabilities":["speaker"])",
      R"(,"capabilities":["Audio"])",
      R"(,"capabilities":"audio")",
      R"(,"capabilities":[],"uuid":"not-a-uuid")",
      R"(,"capabilities":[],"uuid":"{0f3a9b2c-1d4e-4f5a-8b6c-7d8e9f0a1b2c}")",
      R"(,"capabilities":[],"uuid":"0f3a9b2c1d4e4f5a8b6c7d8e9f0a1b2c")",
      R"(,"capabilities":[],"modelName":5)",
      R"()",
  };
  for (const auto& rest : rejected) EXPECT_THROW(decode(rest), JSONDecodingError) << rest;
  // The port must be a JSON number; a numeric string is not coerced.
  EXPECT_THROW(decodeJSONText<CastDeviceDescriptor>(
                   R"({"id":"x","friendlyName":"X","host":"h","port":"8009","capabilities":[]})"),
               JSONDecodingError);
}

TEST(CastDeviceDescriptorTest, capabilityInsertionOrderDoesNotMatter) {
  CastDeviceDescriptor a = kitchen();
  CastDeviceDescriptor b = kitchen();
  a.capabilities = {};
  a.capabilities.insert(Capability::group);
  a.capabilities.insert(Capability::audio);
  b.capabilities = {};
  b.capabilities.insert(Capability::audio);
  b.capabilities.insert(Capability::group);
  EXPECT_EQ(a, b);
  // The hash must agree with equality, so two sets filled in different orders hash the same.
  EXPECT_EQ(std::hash<CastDeviceDescriptor>{}(a), std::hash<CastDeviceDescriptor>{}(b));
  // Changing a single scalar field is enough to break equality.
  b.port = 8010;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace beamwright
