/*
 * Checks the update feed parser on RSS documents that carry versions in a namespaced extension.
 * latestVersion picks the highest version listed, and compareVersions orders dotted version
 * strings part by part, as numbers.
 */
#include "Platform/Updater/UpdateFeed.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The three items give their versions in three ways: a version element, attributes on the
// enclosure, and a short version string element. Where both are given, the short version string is
// the one answered, as 1.10 next to version 212 shows.
constexpr char kFeed[] = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Driftdial</title>
    <item><title>1.9</title><sparkle:version>1.9</sparkle:version>
      <enclosure url="http://127.0.0.1/a" length="1"/></item>
    <item><title>1.10</title>
      <enclosure url="http://127.0.0.1/b" sparkle:version="212" sparkle:shortVersionString="1.10"/></item>
    <item><title>1.2</title><sparkle:shortVersionString>1.2</sparkle:shortVersionString></item>
  </channel>
</rss>)";

TEST(UpdateFeedTest, latestVersionIsTheHighestListedNumerically) {
  // 1.10 beats 1.9 and 1.2 because parts compare as numbers (10 > 9), whereas text order would put
  // 1.9 first.
  EXPECT_EQ(UpdateFeed::latestVersion(kFeed), QStringLiteral("1.10"));
}

TEST(UpdateFeedTest, documentsWithoutAVersionAnswerNothing) {
  const char* documents[] = {
      "",
      "<html><body>502 Bad Gateway</body></html>",
      R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
         <item><sparkle:version>2.0</sparkle:version></item>)",  // cut short
      R"(<rss><channel><item><title>2.0</title></item></channel></rss>)",
      R"(<rss><channel><sparkle:version>2.0</sparkle:version></channel></rss>)",  // undeclared prefix
  };
  for (const char* document : documents) EXPECT_FALSE(UpdateFeed::latestVersion(document)) << document;
}

TEST(UpdateFeedTest, versionComparison) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Missing parts count as zero, so 2 equals 2.0.0; the trailing b of 1.0b is ignored; and the
  // sign of the result gives the order.
  const Case cases[] = {
      {"1.10", "1.9", 1}, {"2", "2.0.0", 0}, {"0.1.0", "0.1.1", -1}, {"1.0b", "1.0", 0}, {"10.0", "9.99", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateFeed::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
        << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace platform
