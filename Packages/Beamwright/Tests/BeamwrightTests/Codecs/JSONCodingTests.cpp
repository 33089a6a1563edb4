/*
 * Exercises the generic JSON layer beneath the wire records. A sample record shows how
 * JSONObjectWriter and JSONObjectReader pair up through toJSON and fromJSON. The tests pin which
 * malformed input raises which JSONDecodingError kind, and that errors carry a path to the bad
 * value. They also cover exact 64-bit integers, double round trips, the writer's text forms and
 * the parser's limits on depth, UTF-8 and numbers.
 */
#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"

namespace beamwright {
namespace test_records {

enum class Color { red, darkBlue };

}  // namespace test_records

template <>
struct RawValueTable<test_records::Color> {
  // The wire strings are listed in enumerator order, red as "RED" and darkBlue as "DARK_BLUE".
  // Matching is exact, so "red" or "RED " fails.
  static constexpr std::array<std::string_view, 2> values{"RED", "DARK_BLUE"};
};

namespace test_records {

// A record in the shape of a wire payload: required, optional, nested and list fields.
struct Sample {
  // color and id are required, tracks is always written even when empty, and the optionals are
  // left out when they hold no value.
  Color color = Color::red;
  CastRequestID id;
  std::optional<CastAppID> appId;
  std::optional<double> level;
  std::vector<CastMediaTrackID> tracks;
  std::optional<JSONValue> customData;

  friend bool operator==(const Sample&, const Sample&) = default;
};

// Writes the members in the order listed. The minimal test shows that empty optionals produce no
// member.
boost::json::value toJSON(const Sample& s) {
  return JSONObjectWriter()
      .write("color", s.color)
      .write("id", s.id)
      .write("appId", s.appId)
      .write("level", s.level)
      .write("tracks", s.tracks)
      .write("customData", s.customData)
      .take();
}

// A missing required member gives keyNotFound and null in a required member gives valueNotFound.
// Members the reader never asks for are ignored.
void fromJSON(const JSONNode& node, Sample& out) {
  JSONObjectReader reader(node);
  reader.read("color", out.color);
  reader.read("id", out.id);
  reader.read("appId", out.appId);
  reader.read("level", out.level);
  reader.read("tracks", out.tracks);
  reader.read("customData", out.customData);
}

}  // namespace test_records

namespace {

using test_records::Color;
using test_records::Sample;

template <typename T>
JSONDecodingError::Kind failureKind(std::string_view text) {
  try {
    decodeJSONText<T>(text);
  } catch (const JSONDecodingError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "decoded: " << text;
  return JSONDecodingError::Kind::dataCorrupted;
}

TEST(JSONCodingTest, recordWritesPresentFieldsOnlyAndReadsBack) {
  Sample full{Color::darkBlue,
              CastRequestID{9007199254740993},
              CastAppID{"CC1AD845"},
              0.25,
              {CastMediaTrackID{1}, CastMediaTrackID{2}},
              JSONValue(JSONValue::Object{{"k", "v"}})};
  const std::string text = encodeJSONText(full);
  // Every field, including the nested customData object, must survive the round trip.
  EXPECT_EQ(decodeJSONText<Sample>(text), full);
  // 64-bit ids survive exactly (no trip through double).
  EXPECT_NE(text.find("9007199254740993"), std::string::npos);

  Sample minimal{Color::red, CastRequestID{1}, std::nullopt, std::nullopt, {}, std::nullopt};
  const auto tree = boost::json::parse(encodeJSONText(minimal));
  // Only color, id and tracks are written, because the three optionals hold no value.
  EXPECT_EQ(tree.as_object().size(), 3u);  // color, id, tracks
  EXPECT_FALSE(tree.as_object().contains("appId"));
  EXPECT_EQ(decodeJSONText<Sample>(encodeJSONText(minimal)), minimal);
}

TEST(JSONCodingTest, readerRulesForRequiredOptionalAndUnknownMembers) {
  // Unknown members ignored; optional members null or absent read as no value.
  const Sample s = decodeJSONText<Sample>(
      R"({"color":"RED","id":3,"tracks":[],"appId":null,"level":null,"customData":null,"extra":{"x":1}})");
  EXPECT_EQ(s.id, CastRequestID{3});
  EXPECT_FALSE(s.appId);
  EXPECT_FALSE(s.level);
  EXPECT_FALSE(s.customData);

  struct Case {
    std::string text;
    JSONDecodingError::Kind kind;
  };
  // "3" as an id is the wrong JSON type, so it gives typeMismatch. 3.5 and 9223372036854775808,
  // one past the int64 maximum, have the right type but an unusable value, so they give
  // dataCorrupted.
  const Case cases[]{
      {R"({"id":3,"tracks":[]})", JSONDecodingError::Kind::keyNotFound},
      {R"({"color":null,"id":3,"tracks":[]})", JSONDecodingError::Kind::valueNotFound},
      {R"({"color":"red","id":3,"tracks":[]})", JSONDecodingError::Kind::dataCorrupted},
      {R"({"color":"RED ","id":3,"tracks":[]})", JSONDecodingError::Kind::dataCorrupted},
      {R"({"color":"RED","id":"3","tracks":[]})", JSONDecodingError::Kind::typeMismatch},
      {R"({"color":"RED","id":3.5,"tracks":[]})", JSONDecodingError::Kind::dataCorrupted},
      {R"({"color":"RED","id":9223372036854775808,"tracks":[]})", JSONDecodingError::Kind::dataCorrupted},
      {R"({"color":"RED","id":3,"tracks":[1,null]})", JSONDecodingError::Kind::valueNotFound},
      {R"({"color":"RED","id":3,"tracks":{}})", JSONDecodingError::Kind::typeMismatch},
      {R"({"color":"RED","id":3,"tracks":[],"appId":5})", JSONDecodingError::Kind::typeMismatch},
      {R"({"color":"RED","id":3,"tracks":[],"level":"0.5"})", JSONDecodingError::Kind::typeMismatch},
      {R"([{"color":"RED","id":3,"tracks":[]}])", JSONDecodingError::Kind::typeMismatch},
      {"null", JSONDecodingError::Kind::valueNotFound},
      {"not json", JSONDecodingError::Kind::dataCorrupted},
      {R"({"color":"RED","id":3,"tracks":[]} trailing)", JSONDecodingError::Kind::dataCorrupted},
      {R"({"color":"RED","id":3,"tracks":[],})", JSONDecodingError::Kind::dataCorrupted},
      {"", JSONDecodingError::Kind::dataCorrupted},
  };
  for (const auto& c : cases) EXPECT_EQ(failureKind<Sample>(c.text), c.kind) << c.text;
}

TEST(JSONCodingTest, errorsNameThePathOfTheBadValue) {
  try {
    // The path is built from the map key and then the indices: "list", [0], ".tracks", [0]. The
    // bad value is the boolean where a track id should be.
    decodeJSONText<std::map<std::string, std::vector<Sample>>>(R"({"list":[{"color":"RED","id":1,"tracks":[true]}]})");
    FAIL();
  } catch (const JSONDecodingError& error) {
    EXPECT_EQ(error.path(), "list[0].tracks[0]");
    EXPECT_NE(std::string(error.what()).find("list[0].tracks[0]"), std::string::npos);
  }
}

TEST(JSONCodingTest, integerFieldsTakeIntegralNumbersInRangeOnly) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> expected;
  };
  // 1.0 and 1e3 are accepted because they are integral. 1e19 is above the int64 maximum of about
  // 9.22e18, so it is refused.
  const Case cases[]{
      {"0", 0},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"1.0", 1},
      {"1e3", 1000},
      {"1.5", std::nullopt},
      {"1e19", std::nullopt},
      {"-1e300", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.expected) {
      EXPECT_EQ(decodeJSONText<std::int64_t>(c.text), *c.expected) << c.text;
    } else {
      EXPECT_THROW(decodeJSONText<std::int64_t>(c.text), JSONDecodingError) << c.text;
    }
  }
  EXPECT_EQ(decodeJSONText<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_THROW(decodeJSONText<std::uint64_t>("-1"), JSONDecodingError);
  // 2147483648 is one past INT_MAX for a 32-bit int.
  EXPECT_THROW(decodeJSONText<int>("2147483648"), JSONDecodingError);
  // A double field accepts an integer literal, but bool and string fields refuse a number.
  EXPECT_EQ(decodeJSONText<double>("5"), 5.0);
  EXPECT_THROW(decodeJSONText<bool>("1"), JSONDecodingError);
  EXPECT_THROW(decodeJSONText<std::string>("1"), JSONDecodingError);
}

TEST(JSONCodingTest, writerOutputForms) {
  struct Case {
    boost::json::value value;
    std::string text;
  };
  const Case cases[]{
      {boost::json::value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {boost::json::value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {boost::json::value(2.0), "2"},
      {boost::json::value(-0.0), "-0"},
      {boost::json::value(1.5), "1.5"},
      {boost::json::value(9223372036854775808.0), "9223372036854775808"},
      {boost::json::value(1e20), "1e+20"},
      {boost::json::value(1e-7), "1e-07"},
      {boost::json::value("http://h/a/b"), R"("http:\/\/h\/a\/b")"},
      {boost::json::value("q\"b\\\b\f\n\r\t\x01\x1f\x7f"), R"("q\"b\\\b\f\n\r\t\u0001\u001f)"
                                                           "\x7f\""},
      {boost::json::value("Ö ⭐"), "\"Ö ⭐\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JSONWriter::write(c.value), c.text);
  // Every form reads back to the same value.
  for (const auto& c : cases) {
    const auto back = boost::json::parse(c.text);
    // Numbers are compared as doubles, because "2" written from 2.0 parses back as an integer.
    if (c.value.is_number()) {
      EXPECT_EQ(back.to_number<double>(), c.value.to_number<double>()) << c.text;
    } else {
      EXPECT_EQ(back, c.value) << c.text;
    }
  }
}

TEST(JSONCodingTest, doublesReadBackExactly) {
  // Boost 1.81 alone reads some of these one unit off.
  for (double d : {1234.5678901234567, 1.2345612345678901e+23, 0.30000000000000004, 5e-324, 1.7976931348623157e308,
                   -2.2250738585072014e-308, 1765550000.123, 0.1}) {
    // Each double must encode to text that decodes back to an equal value.
    EXPECT_EQ(decodeJSONText<double>(encodeJSONText(d)), d) << encodeJSONText(d);
  }
  EXPECT_EQ(decodeJSONText<double>("1234.5678901234567"), 1234.5678901234567);
  // An underflow to zero is accepted, whereas an overflow such as 1e999 is refused by the parser
  // below.
  EXPECT_EQ(decodeJSONText<double>("-1e-400"), 0.0);
}

TEST(JSONCodingTest, setsCollapseDuplicatesAndMapsKeepNullMembersOfJSONValues) {
  // Duplicates collapse when read into a set.
  EXPECT_EQ(decodeJSONText<std::set<std::string>>(R"(["a","b","a"])"), (std::set<std::string>{"a", "b"}));
  const auto object = decodeJSONText<JSONValue::Object>(R"({"a":null,"b":[null]})");
  EXPECT_EQ(object.at("a"), JSONValue());
  EXPECT_EQ(object.at("b"), JSONValue(JSONValue::Array{nullptr}));
  // A null member is kept in a JSONValue object but refused in a map of int.
  EXPECT_THROW((decodeJSONText<std::map<std::string, int>>(R"({"a":null})")), JSONDecodingError);
}

TEST(JSONCodingTest, parserRejectsHostileInput) {
  // One level beyond kMaxDepth is refused, and exactly kMaxDepth is accepted.
  const std::string deep = std::string(JSONParser::kMaxDepth + 1, '[') + std::string(JSONParser::kMaxDepth + 1, ']');
  EXPECT_THROW(JSONParser::parse(deep), JSONDecodingError);
  const std::string allowed = std::string(JSONParser::kMaxDepth, '[') + std::string(JSONParser::kMaxDepth, ']');
  EXPECT_NO_THROW(JSONParser::parse(allowed));
  // 100000 unclosed brackets must end in JSONDecodingError rather than in any other outcome.
  EXPECT_THROW(JSONParser::parse(std::string(100000, '[')), JSONDecodingError);
  EXPECT_THROW(JSONParser::parse("\"\xC3\""), JSONDecodingError);          // truncated UTF-8
  EXPECT_THROW(JSONParser::parse("\"\xED\xA0\x80\""), JSONDecodingError);  // encoded surrogate
  EXPECT_THROW(JSONParser::parse("\"\xC0\xAF\""), JSONDecodingError);      // overlong "/"
  EXPECT_THROW(JSONParser::parse(R"("\ud800")"), JSONDecodingError);       // lone surrogate escape
  EXPECT_THROW(JSONParser::parse("[1] // comment"), JSONDecodingError);
  // A repeated key keeps its last value.
  EXPECT_EQ(decodeJSONText<JSONValue::Object>(R"({"a":1,"a":2})").at("a"), JSONValue(2));
  EXPECT_THROW(JSONParser::parse("1e999"), JSONDecodingError);
  // An overflowing number is refused even inside an array within an object.
  EXPECT_THROW(JSONParser::parse(R"({"a":[-1e400]})"), JSONDecodingError);
  EXPECT_THROW(JSONParser::parse("NaN"), JSONDecodingError);
  // A huge integer is kept as a (finite) double, which integer fields then refuse.
  EXPECT_TRUE(JSONParser::parse("123456789012345678901234567890").is_double());
}

}  // namespace
}  // namespace beamwright
