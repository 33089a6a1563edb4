/*
 * Checks two helpers. One turns a string map into an application/x-www-form-urlencoded body. The
 * other turns a URL and query pairs into the host, port, Host header and target of an HTTP
 * request. The body cases cover key order, which characters are escaped and that an empty form
 * gives no body. The target cases cover the port, the Host header and that the URL's old query and
 * fragment are dropped.
 */
#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeFormEncoding.hpp"

#include "Beamwright/Public/Core/CastError.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

// std::map iterates by byte order of its keys, so each expected body lists pairs sorted by key
// whatever order the initializer used.
TEST(CastYouTubeFormEncoding, encodesSortedPairsAndEscapesEverythingButTheSafeSet) {
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"b", "2"}, {"a", "x y"}}, "a=x+y&b=2"},
      // A literal "+" is always escaped, so a "+" in the body always stands for a space.
      {{{"k", "a+b&c=d"}}, "k=a%2Bb%26c%3Dd"},
      {{{"k", "~*-._"}}, "k=%7E*-._"},
      {{{"k", "\xC3\xBC"}}, "k=%C3%BC"},
      {{{"key with space", ""}}, "key+with+space="},
      // "_" sorts before the lower-case letters.
      {{{"req0_videoId", "v"}, {"count", "1"}, {"req0__sc", "addVideo"}}, "count=1&req0__sc=addVideo&req0_videoId=v"},
  };
  for (const auto& [form, body] : cases) {
    EXPECT_EQ(formURLEncodedData(form), body) << body;
  }
  // An empty map yields std::nullopt rather than an empty string.
  EXPECT_EQ(formURLEncodedData({}), std::nullopt);
}

TEST(CastYouTubeFormEncoding, targetReplacesTheQueryAndKeepsHostAndPort) {
  const auto target =
      requestTarget("https://lounge.example.test:8443/api/lounge/bc/bind?old=1#frag", {{"SID", "s d"}, {"RID", "0"}});
  EXPECT_EQ(target.host, "lounge.example.test");
  EXPECT_EQ(target.hostHeader, "lounge.example.test:8443");
  EXPECT_EQ(target.port, 8443);
  // The query escapes a space as %20, unlike the form body's +, and keeps the pairs in the order
  // given (SID before RID) rather than sorting them.
  EXPECT_EQ(target.target, "/api/lounge/bc/bind?SID=s%20d&RID=0");

  // A bracketed IPv6 host loses its brackets in host; with no port, 443 is used, and an empty path
  // becomes "/".
  const auto plain = requestTarget("https://[::1]", {});
  EXPECT_EQ(plain.host, "::1");
  EXPECT_EQ(plain.port, 443);
  EXPECT_EQ(plain.target, "/");
}

}  // namespace
}  // namespace beamwright
