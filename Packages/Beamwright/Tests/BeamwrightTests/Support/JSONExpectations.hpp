#pragma once

// Test helpers for exact JSON forms: a record's encoding compared as a tree with an expected
// text (member order carries no meaning), and decodes that must fail as a whole.

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/url.hpp>

#include <string>
#include <string_view>

namespace beamwright::testing {

template <typename T>
::testing::AssertionResult encodesTo(const T& value, std::string_view expected) {
  const std::string text = encodeJSONText(value);
  if (boost::json::parse(text) == boost::json::parse(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "encoded " << text << "\n expected " << expected;
}

template <typename T>
::testing::AssertionResult failsToDecode(std::string_view text) {
  try {
    (void)decodeJSONText<T>(text);
  } catch (const JSONDecodingError&) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "decoded " << text;
}

// Encode then decode gives back an equal value.
template <typename T>
::testing::AssertionResult roundTrips(const T& value) {
  const std::string text = encodeJSONText(value);
  if (decodeJSONText<T>(text) == value) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "changed in a round trip: " << text;
}

// A URL from a literal the test knows to be valid.
inline boost::urls::url url(std::string_view text) { return boost::urls::url(text); }

}  // namespace beamwright::testing
