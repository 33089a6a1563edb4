/*
 * Checks JSONValue together with the text codec. It covers the kind each literal decodes to and
 * the equality and hashing rules: object member order is ignored, array order is kept, and 0
 * equals -0. It also covers the exact text the encoder writes, lossless round trips, the error on
 * non-finite numbers, deep copies, and moved-from values that stay usable.
 */
#include "Beamwright/Public/Core/JSONValue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONEncodingError.hpp"

namespace beamwright {
namespace {

JSONValue decode(std::string_view text) { return decodeJSONText<JSONValue>(text); }

TEST(JSONValueTest, decodesEachKindByTheFirstMatchingCase) {
  struct Case {
    std::string text;
    JSONValue expected;
  };
  // Every number decodes as a double, even the integer 18446744073709551615, which compares with
  // its nearest double. Strings, null, arrays and objects keep their own kinds.
  const Case cases[]{
      {"true", JSONValue(true)},
      {"false", JSONValue(false)},
      {"1", JSONValue(1.0)},
      {"0", JSONValue(0.0)},
      {"\"1\"", JSONValue("1")},
      {"null", JSONValue()},
      {"-2.5", JSONValue(-2.5)},
      {"1e3", JSONValue(1000.0)},
      {"18446744073709551615", JSONValue(18446744073709551615.0)},
      {"[]", JSONValue(JSONValue::Array{})},
      {"{}", JSONValue(JSONValue::Object{})},
      {R"({"a":[1,null]})", JSONValue(JSONValue::Object{{"a", JSONValue::Array{1.0, nullptr}}})},
  };
  for (const auto& c : cases) {
    const JSONValue value = decode(c.text);
    EXPECT_EQ(value, c.expected) << c.text;
    // The kind is checked as well as equality, so a match across kinds would still fail.
    EXPECT_EQ(value.kind(), c.expected.kind()) << c.text;
  }
  // true is a bool, never the number 1; the number 1 is never a bool.
  EXPECT_NE(decode("true"), JSONValue(1.0));
  EXPECT_NE(decode("1"), JSONValue(true));
  EXPECT_EQ(decode("\"1\"").kind(), JSONValue::Kind::string);
}

TEST(JSONValueTest, objectsIgnoreMemberOrderArraysDoNot) {
  const JSONValue a = decode(R"({"x":1,"y":[true,"s"]})");
  const JSONValue b = decode(R"({"y":[true,"s"],"x":1})");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashValue(), b.hashValue());
  EXPECT_NE(decode("[1,2]"), decode("[2,1]"));
  EXPECT_NE(decode(R"({"x":1})"), decode(R"({"x":1,"y":null})"));
}

TEST(JSONValueTest, zeroAndNegativeZeroAreEqualAndHashEqually) {
  EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
  EXPECT_EQ(JSONValue(0.0).hashValue(), JSONValue(-0.0).hashValue());
  // 0.0 and -0.0 fold into one member while null, false and the empty string stay apart, leaving
  // four.
  std::unordered_set<JSONValue> set{JSONValue(0.0), JSONValue(-0.0), JSONValue(), JSONValue(false), JSONValue("")};
  EXPECT_EQ(set.size(), 4u);
}

TEST(JSONValueTest, encodesAsThePlainValue) {
  struct Case {
    JSONValue value;
    std::string text;
  };
  // Whole doubles print with no decimal point. 9007199254740993.0 prints as 9007199254740992
  // because that literal already rounds to that double. 1e300 switches to exponent form, a slash
  // is escaped, and object members come out sorted by key.
  const Case cases[]{
      {JSONValue(), "null"},
      {JSONValue(true), "true"},
      {JSONValue(7), "7"},
      {JSONValue(7.0), "7"},
      {JSONValue(-0.5), "-0.5"},
      {JSONValue(0.1), "0.1"},
      {JSONValue(1e15), "1000000000000000"},
      {JSONValue(9007199254740993.0), "9007199254740992"},
      {JSONValue(1e300), "1e+300"},
      {JSONValue("a/b"), R"("a\/b")"},
      {JSONValue(JSONValue::Object{}), "{}"},
      {JSONValue(JSONValue::Array{}), "[]"},
      {JSONValue(JSONValue::Object{{"b", 1}, {"a", JSONValue::Array{nullptr, "x"}}}), R"({"a":[null,"x"],"b":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeJSONText(c.value), c.text);
}

TEST(JSONValueTest, roundTripsThroughText) {
  // The control string gets an explicit length of 15, so the embedded NUL and the bytes after it
  // are kept and must survive the round trip.
  const JSONValue value(JSONValue::Object{
      {"url", "http://example.invalid/a?b=c"},
      {"n", -12.75},
      {"big", 4611686018427387904.0},
      {"nested", JSONValue::Object{{"deep", JSONValue::Array{true, false, nullptr, JSONValue::Object{}}}}},
      {"unicode", "Ö1 — ⭐ \u2028"},
      {"control", std::string("tab\tnl\nnul\0end", 15)},
  });
  EXPECT_EQ(decode(encodeJSONText(value)), value);
}

TEST(JSONValueTest, nonFiniteNumbersAreAnEncodingError) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    // A non-finite number nested inside an array must throw rather than be written in some other
    // form.
    EXPECT_THROW(encodeJSONText(JSONValue(JSONValue::Array{1, bad})), JSONEncodingError);
  }
}

TEST(JSONValueTest, copiesAreDeepAndMovedFromValuesStayUsable) {
  JSONValue original(JSONValue::Object{{"a", JSONValue::Array{1}}});
  JSONValue copy = original;
  (*copy.objectValue())["a"] = "changed";
  // The edit to the copy left the original's array untouched, so the copy is deep.
  EXPECT_EQ((*original.objectValue()).at("a"), JSONValue(JSONValue::Array{1}));
  JSONValue moved = std::move(original);
  EXPECT_EQ(moved, JSONValue(JSONValue::Object{{"a", JSONValue::Array{1}}}));
  EXPECT_EQ(encodeJSONText(original), "{}");  // NOLINT(bugprone-use-after-move): defined as empty
}

}  // namespace
}  // namespace beamwright
