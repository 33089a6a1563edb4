/*
 * Tests decoding and encoding of the channel catalogue JSON by ChannelList. Most decode cases wrap
 * a single channel object or a single version literal in a one-country document, so each case
 * varies one thing. Decoding is all-or-nothing: a malformed channel, a wrong type, a missing key,
 * trailing text, invalid UTF-8 or very deep nesting gives no list at all, while unknown keys are
 * skipped. Encoding writes only known fields, leaves out an absent imageURL, keeps non-ASCII text
 * as raw UTF-8, and yields text that decodes back to an equal list.
 */
#include <gtest/gtest.h>

#include <string>

#include "DriftdialCore/Library/ChannelList.hpp"

namespace driftdial {
namespace {

// One-country document whose channel object is `channel` and whose version
// literal is `version`, so each case changes exactly one thing.
std::string document(const std::string& channel, const std::string& version = "3") {
  // The version text is spliced in raw, so literals such as 2.5, "2" or null reach the parser
  // unchanged. With the defaults the result is
  // {"version":3,"countries":[{"code":"AT",…,"channels":[<channel>]}]}.
  return R"({"version":)" + version + R"(,"countries":[{"code":"AT","flag":"🇦🇹","broadcaster":"ORF","channels":[)" +
         channel + "]}]}";
}

// Carries every required channel field. Tests add keys by inserting text just before its closing
// brace.
const std::string kGoodChannel =
    R"({"id":"at_ö1","name":"Ö1","streamURL":"https://orf-live.ors-shoutcast.at/oe1-q2a","category":"national","isHLS":false})";

TEST(ChannelListDecode, readsEveryFieldOfAValidDocument) {
  auto list = ChannelList::decode(document(kGoodChannel));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->version, 3);
  ASSERT_EQ(list->countries.size(), 1u);
  const Country& country = list->countries[0];
  EXPECT_EQ(country.code, "AT");
  EXPECT_EQ(country.flag, "🇦🇹");
  EXPECT_EQ(country.broadcaster, "ORF");
  ASSERT_EQ(country.channels.size(), 1u);
  EXPECT_EQ(country.channels[0],
            (Channel{"at_ö1", "Ö1", "https://orf-live.ors-shoutcast.at/oe1-q2a", "national", false, std::nullopt}));
}

TEST(ChannelListDecode, nullImageUrlReadsAsAbsentAndIsLeftOutOnWrite) {
  std::string withNull = kGoodChannel;
  // Inserting at size() - 1 places the text before the final '}', so it becomes another member of
  // the channel object.
  withNull.insert(withNull.size() - 1, R"(,"imageURL":null)");
  auto fromNull = ChannelList::decode(document(withNull));
  auto fromMissing = ChannelList::decode(document(kGoodChannel));
  ASSERT_TRUE(fromNull && fromMissing);
  // An explicit null and a missing key decode to equal lists.
  EXPECT_EQ(*fromNull, *fromMissing);
  EXPECT_FALSE(fromNull->countries[0].channels[0].imageURL);
  // The encoded text has no imageURL key at all, not even one set to null.
  EXPECT_EQ(fromNull->encode().find("imageURL"), std::string::npos);
}

TEST(ChannelListDecode, presentImageUrlRoundTrips) {
  std::string withImage = kGoodChannel;
  withImage.insert(withImage.size() - 1, R"(,"imageURL":"https://img.example.org/oe1.png")");
  auto list = ChannelList::decode(document(withImage));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->countries[0].channels[0].imageURL, "https://img.example.org/oe1.png");
  EXPECT_EQ(ChannelList::decode(list->encode()), list);
}

TEST(ChannelListDecode, unknownKeysAreIgnoredAndDroppedOnWrite) {
  std::string extra = kGoodChannel;
  extra.insert(extra.size() - 1, R"(,"bitrate":128,"tags":["news"])");
  std::string doc = document(extra);
  // Inserting at index 1 puts an unknown top-level member right after the opening brace, ahead of
  // "version".
  doc.insert(1, R"("generatedBy":{"tool":"x"},)");
  auto list = ChannelList::decode(doc);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->countries[0].channels[0].id, "at_ö1");
  EXPECT_EQ(list->encode().find("bitrate"), std::string::npos);
}

TEST(ChannelListDecode, versionMustBeAnInt64Integer) {
  struct Case {
    const char* version;
    std::optional<std::int64_t> expected;
  };
  // Only integer literals that fit in int64 are accepted. 9223372036854775808 is INT64_MAX + 1 and
  // is refused rather than wrapped. 2.0 and 2e0 are refused even though their value is whole.
  const Case cases[] = {
      {"-1", -1},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},  // one past int64
      {"2.5", std::nullopt},
      {"2.0", std::nullopt},
      {"2e0", std::nullopt},
      {R"("2")", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) {
    auto list = ChannelList::decode(document(kGoodChannel, c.version));
    if (c.expected) {
      ASSERT_TRUE(list) << c.version;
      EXPECT_EQ(list->version, *c.expected) << c.version;
    } else {
      EXPECT_FALSE(list) << c.version;
    }
  }
}

TEST(ChannelListDecode, anyBadChannelRejectsTheWholeDocument) {
  // Each entry breaks one rule: a missing isHLS, a string or number for the boolean, a null
  // category, a null or numeric id, a missing id or streamURL, a numeric imageURL, or a channel
  // that is not an object.
  const std::string bad[] = {
      R"({"id":"a","name":"A","streamURL":"https://a.b/c","category":"national"})",
      R"({"id":"a","name":"A","streamURL":"https://a.b/c","category":"national","isHLS":"true"})",
      R"({"id":"a","name":"A","streamURL":"https://a.b/c","category":"national","isHLS":1})",
      R"({"id":"a","name":"A","streamURL":"https://a.b/c","category":null,"isHLS":true})",
      R"({"id":null,"name":"A","streamURL":"https://a.b/c","category":"national","isHLS":true})",
      R"({"id":7,"name":"A","streamURL":"https://a.b/c","category":"national","isHLS":true})",
      R"({"name":"A","streamURL":"https://a.b/c","category":"national","isHLS":true})",
      R"({"id":"a","name":"A","category":"national","isHLS":true})",
      R"({"id":"a","name":"A","streamURL":"https://a.b/c","category":"national","isHLS":true,"imageURL":5})",
      R"(["a"])",
      R"("a")",
  };
  for (const auto& channel : bad) {
    // The good channel comes first: nothing of it may survive either.
    EXPECT_FALSE(ChannelList::decode(document(kGoodChannel + "," + channel))) << channel;
  }
}

TEST(ChannelListDecode, badDocumentShapesAreRejected) {
  // Covers: empty text, a non-object root, a missing version or countries, countries not an array,
  // a country missing broadcaster or channels, null fields, a non-object country, trailing text,
  // truncated text and an invalid UTF-8 byte.
  const std::string bad[] = {
      "",
      "[]",
      "null",
      R"({"version":1})",
      R"({"countries":[]})",
      R"({"version":1,"countries":{}})",
      R"({"version":1,"countries":[{"code":"SE","flag":"x","broadcaster":"SR"}]})",
      R"({"version":1,"countries":[{"code":"SE","flag":"x","channels":[]}]})",
      R"({"version":1,"countries":[{"code":null,"flag":"x","broadcaster":"SR","channels":[]}]})",
      R"({"version":1,"countries":[{"code":"SE","flag":"x","broadcaster":"SR","channels":null}]})",
      R"({"version":1,"countries":[7]})",
      R"({"version":1,"countries":[]} trailing)",
      R"({"version":1,"countries":[)",
      "{\"version\":1,\"countries\":[],\"x\":\"\xC3\"}",  // truncated UTF-8
  };
  for (const auto& doc : bad) EXPECT_FALSE(ChannelList::decode(doc)) << doc;
  // The smallest accepted document is a version plus an empty countries array, so an empty
  // catalogue is valid.
  EXPECT_TRUE(ChannelList::decode(R"({"version":1,"countries":[]})"));
}

TEST(ChannelListDecode, deeplyNestedUnknownValueIsRejectedNotOverflowed) {
  // 100000 unclosed brackets inside an unknown key must still make decode return no list, even
  // though the key would otherwise be skipped.
  std::string deep(100000, '[');
  EXPECT_FALSE(ChannelList::decode(R"({"version":1,"countries":[],"x":)" + deep));
}

TEST(ChannelListEncode, nonAsciiIdsAndNamesRoundTripUnchanged) {
  // Channel aggregate order is id, name, streamURL, category, isHLS, imageURL. The second name
  // holds '&' and double quotes, which the encoder must escape for the round trip to match.
  ChannelList list{7,
                   {{"PL",
                     "🇵🇱",
                     "Polskie Radio",
                     {{"pl_українське_радіо", "Українське радіо", "https://a.b/c.m3u8", "thematic", true, std::nullopt},
                      {"gb_hereford_&_worcester", "Hereford & Worcester \"HW\"", "https://a.b/d", "local", false,
                       "https://a.b/i.png"}}}}};
  std::string encoded = list.encode();
  EXPECT_NE(encoded.find("pl_українське_радіо"), std::string::npos);
  EXPECT_EQ(ChannelList::decode(encoded), list);
  // The 24 characters are {"version":7,"countries", which shows that version is written before
  // countries.
  EXPECT_EQ(encoded.substr(0, 24), R"({"version":7,"countries")");
}

TEST(ChannelUrl, parsesAbsoluteAddressesAndRefusesOthers) {
  Channel channel{"x_y",      "Y",  "https://as-hls-ww-live.akamaized.net/pool/bbc_radio_one.m3u8",
                  "national", true, std::nullopt};
  auto url = channel.url();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "as-hls-ww-live.akamaized.net");

  // url() refuses empty text, unparseable text, a relative path, a scheme with no host, a space in
  // the host and a bad percent escape.
  for (const char* bad :
       {"", "not a url", "/relative/path.mp3", "https://", "http://exa mple.com/", "https://host/%zz"}) {
    channel.streamURL = bad;
    EXPECT_FALSE(channel.url()) << bad;
  }
}

}  // namespace
}  // namespace driftdial
