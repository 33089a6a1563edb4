/*
 * Checks that exactly five Cast protocol URNs count as core namespaces. The match is exact, so a
 * different case, a trailing space, a prefix or an empty string all fail, and the YouTube
 * namespace is not core.
 */
#include "Beamwright/Public/Core/CastNamespace.hpp"

#include <gtest/gtest.h>

#include <string>

namespace beamwright {
namespace {

TEST(CastNamespaceTest, coreNamespacesAreExactlyTheFive) {
  struct Case {
    std::string raw;
    bool core;
  };
  const Case cases[]{
      {"urn:x-cast:com.google.cast.tp.connection", true},
      {"urn:x-cast:com.google.cast.tp.heartbeat", true},
      {"urn:x-cast:com.google.cast.receiver", true},
      {"urn:x-cast:com.google.cast.media", true},
      {"urn:x-cast:com.google.cast.multizone", true},
      {"urn:x-cast:com.google.youtube.mdx", false},
      {"URN:X-CAST:COM.GOOGLE.CAST.MEDIA", false},
      {"urn:x-cast:com.google.cast.media ", false},
      {"urn:x-cast:com.google.cast", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CastNamespace{c.raw}.isCoreChromecastNamespace(), c.core) << c.raw;
  // The named constants must produce these exact URNs, and their core flags must agree with the
  // table.
  EXPECT_EQ(CastNamespace::media().rawValue(), "urn:x-cast:com.google.cast.media");
  EXPECT_EQ(CastNamespace::youtubeMDX().rawValue(), "urn:x-cast:com.google.youtube.mdx");
  EXPECT_TRUE(CastNamespace::connection().isCoreChromecastNamespace());
  EXPECT_FALSE(CastNamespace::youtubeMDX().isCoreChromecastNamespace());
}

}  // namespace
}  // namespace beamwright
