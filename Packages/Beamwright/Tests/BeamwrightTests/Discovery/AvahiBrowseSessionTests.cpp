/*
 * Checks AvahiBrowseSession::txtRecord, which turns TXT items into the record the parser reads.
 * The key ends at the first '=' or NUL, and the value is everything after the first '='. The first
 * of repeated keys wins, and a bare key gets an empty value.
 */
#include "Beamwright/Internal/Discovery/AvahiBrowseSession.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace beamwright {
namespace {

namespace avahi_browse_session_tests {

using namespace std::literals;
using Txt = CastBonjourDiscoveryParser::TxtRecord;

// TXT items as Avahi lists them, into the record the parser reads.
TEST(AvahiBrowseSession, txtItemsBecomeKeysAndValues) {
  struct Case {
    const char* name;
    std::vector<std::string_view> items;
    Txt expected;
  };
  // The sv and s literals keep embedded NULs that a plain C string would cut off.
  const Case cases[] = {
      {"pairs", {"id=abc", "fn=Den"}, {{"id", "abc"}, {"fn", "Den"}}},
      {"first of repeated keys wins", {"fn=A", "fn=B"}, {{"fn", "A"}}},
      {"bare key has an empty value", {"ca"}, {{"ca", ""}}},
      {"value keeps later '=' and NUL", {"k=a=b\0c"sv}, {{"k", "a=b\0c"s}}},
      {"key ends at NUL", {"k\0x=v"sv}, {{"k", "v"}}},
      {"empty key", {"=v"}, {{"", "v"}}},
      {"no items", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AvahiBrowseSession::txtRecord(c.items), c.expected) << c.name;
  }
}

}  // namespace avahi_browse_session_tests
}  // namespace
}  // namespace beamwright
