/*
 * Checks WishlistLogic: a list that inserts at the front with a cap set at construction, removal
 * by id, and the JSON array form that encode writes and decode reads back. Entries are compared
 * field by field. A round trip must therefore reproduce ids, whole-second dates, texts and both
 * optional URLs exactly. decode returns an empty optional for any document it rejects, even when
 * only one field in one entry is wrong.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "DriftdialCore/Library/WishlistLogic.hpp"

namespace driftdial {
namespace {

namespace wishlist_logic_tests {

using namespace std::chrono;

// Noon UTC on a fixed day, in whole seconds, which is the form encode writes back without loss.
const auto kNoon = sys_days{2024y / May / 1} + 12h;

// Dereferences the parse result without a check, so callers pass only well-formed id texts.
Uuid uuid(const char* text) { return *Uuid::parse(text); }

WishlistEntry entry(const char* id, const std::string& title) {
  // Both music URLs are absent, so encode leaves those keys out for these entries.
  return {uuid(id), kNoon, title, "Artist", "P3", std::nullopt, std::nullopt};
}

const char* kA = "00000000-0000-4000-8000-00000000000A";
const char* kB = "00000000-0000-4000-8000-00000000000B";
const char* kC = "00000000-0000-4000-8000-00000000000C";

std::vector<std::string> titles(const std::vector<WishlistEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.title);
  return out;
}

TEST(WishlistLogic, addsAtTheFrontAndDropsTheOldestPastTheCap) {
  WishlistLogic wishlist({entry(kB, "B"), entry(kA, "A")}, 2);
  // C goes in front of B and A, and the cap of 2 then drops A from the back.
  wishlist.add(entry(kC, "C"));
  EXPECT_EQ(titles(wishlist.entries), (std::vector<std::string>{"C", "B"}));
  // No duplicate test.
  wishlist.add(entry(kC, "C"));
  EXPECT_EQ(titles(wishlist.entries), (std::vector<std::string>{"C", "C"}));

  WishlistLogic none({}, 0);
  none.add(entry(kA, "A"));
  EXPECT_TRUE(none.entries.empty());
}

TEST(WishlistLogic, removeDropsEveryEntryWithTheId) {
  // Two entries share kA, so one remove clears both; removing an unknown id afterwards changes
  // nothing.
  WishlistLogic wishlist({entry(kA, "A1"), entry(kB, "B"), entry(kA, "A2")}, 10);
  wishlist.remove(uuid(kA));
  EXPECT_EQ(titles(wishlist.entries), (std::vector<std::string>{"B"}));
  wishlist.remove(uuid(kC));
  EXPECT_EQ(titles(wishlist.entries), (std::vector<std::string>{"B"}));
}

TEST(WishlistLogic, encodesTheDocumentForm) {
  WishlistEntry full{uuid("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), kNoon,       "Título \"x\"", "Åsa", "P4 Malmöhus",
                     "https://music.apple.com/se/song/1",          std::nullopt};
  WishlistLogic wishlist({full}, 500);
  // The id comes out in upper case from lower-case input, and the date as UTC with a Z suffix.
  // Inner quotes are escaped and accented letters are left raw. The absent spotifyURL key is
  // omitted entirely.
  EXPECT_EQ(wishlist.encode(), R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":"2024-05-01T12:00:00Z",)"
                               R"("title":"Título \"x\"","artist":"Åsa","channelName":"P4 Malmöhus",)"
                               R"("appleMusicURL":"https://music.apple.com/se/song/1"}])");
  EXPECT_EQ(WishlistLogic({}, 5).encode(), "[]");
}

TEST(WishlistLogic, roundTripsWholeSecondEntries) {
  WishlistEntry a = entry(kA, "A");
  a.spotifyURL = "https://open.spotify.com/track/1";
  WishlistEntry b = entry(kB, "B");
  b.date = kNoon + 1s;
  b.appleMusicURL = "https://music.apple.com/1";
  WishlistLogic wishlist({a, b}, 500);
  // b is one second past noon and each entry carries a different URL, so both optional keys and
  // the seconds field must survive encode followed by decode.
  EXPECT_EQ(WishlistLogic::decode(wishlist.encode()), wishlist.entries);
  EXPECT_EQ(WishlistLogic::decode("[]"), std::vector<WishlistEntry>{});
}

TEST(WishlistLogic, decodeAcceptsOptionalUrlsMissingOrNull) {
  auto decoded =
      WishlistLogic::decode(R"([{"id":"00000000-0000-4000-8000-00000000000a","date":"2024-05-01T14:00:00+02:00",)"
                            R"("title":"T","artist":"A","channelName":"C","appleMusicURL":null,"extra":1}])");
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 1u);
  // The lower-case id matches kA's upper-case text, and 14:00 at +02:00 becomes 12:00 UTC. The
  // null URL reads as absent, and the unknown extra key is ignored.
  EXPECT_EQ((*decoded)[0], (WishlistEntry{uuid(kA), kNoon, "T", "A", "C", std::nullopt, std::nullopt}));
}

TEST(WishlistLogic, decodeRejectsBadDocuments) {
  const std::string good =
      R"("id":"00000000-0000-4000-8000-00000000000A","date":"2024-05-01T12:00:00Z","artist":"A","channelName":"C")";
  // Each document breaks exactly one rule: a title that is missing, null or not text; a non-text
  // URL; an id that is not a UUID; a date with fractional seconds; an object at the top; a
  // non-object element; truncated text; and empty input.
  const std::string bad[] = {
      "[{" + good + "}]",                       // no title
      "[{" + good + R"(,"title":null})" + "]",  // null title
      "[{" + good + R"(,"title":5})" + "]",     // number title
      "[{" + good + R"(,"title":"T","spotifyURL":7})" + "]",
      R"([{"id":"nope","date":"2024-05-01T12:00:00Z","title":"T","artist":"A","channelName":"C"}])",
      R"([{"id":"00000000-0000-4000-8000-00000000000A","date":"2024-05-01T12:00:00.5Z","title":"T","artist":"A","channelName":"C"}])",
      R"({"id":"x"})",
      "[1]",
      "[",
      "",
  };
  for (const auto& doc : bad) EXPECT_FALSE(WishlistLogic::decode(doc)) << doc;
}

}  // namespace wishlist_logic_tests
}  // namespace
}  // namespace driftdial
