/*
 * Tests NowPlayingText, which builds the status title, bar title, failure title and song line from
 * a channel, its country and the latest NowPlayingInfo. The cases show that a record's song
 * appears only for the shown channel and only with a non-empty title. A blank artist drops the
 * artist part.
 */
#include <gtest/gtest.h>

#include "DriftdialCore/Panel/NowPlayingText.hpp"

namespace driftdial {
namespace {

const Country kSweden{"SE", "🇸🇪", "Sveriges Radio", {}};

Channel channel(std::string id, std::string name) {
  return Channel{std::move(id), std::move(name), "http://127.0.0.1:1/x", "national", false, std::nullopt};
}

// Leaves the end time absent, since none of these texts is checked with one.
NowPlayingInfo record(std::string channelId, std::string title, std::optional<std::string> artist = std::nullopt,
                      std::optional<std::string> programme = std::nullopt) {
  return NowPlayingInfo{std::move(title), std::move(artist), std::move(programme), std::move(channelId), std::nullopt};
}

TEST(NowPlayingText, statusTitleShortensRegionalP4AndShowsTheSongOnlyWhilePlaying) {
  struct Case {
    Channel channel;
    bool playing;
    std::optional<NowPlayingInfo> record;
    std::string expected;
  };
  const Channel p1 = channel("se_p1", "P1");
  // "P4 Gävleborg" shortens to its region, but "P4 Plus" stays whole. A paused status shows ⏸ and
  // drops the song, and the programme never appears in the status title.
  const Case cases[] = {
      {channel("se_p4g", "P4 Gävleborg"), true, std::nullopt, " 🇸🇪 Gävleborg"},
      {channel("se_p4p", "P4 Plus"), true, std::nullopt, " 🇸🇪 P4 Plus"},
      {p1, true, record("se_p1", "Song", "Band"), " 🇸🇪 P1 — Band — Song"},
      {p1, true, record("se_p1", "Song", ""), " 🇸🇪 P1 — Song"},
      {p1, true, record("se_p1", "News", std::nullopt, "Ekot"), " 🇸🇪 P1 — News"},
      {p1, true, record("se_p1", ""), " 🇸🇪 P1"},
      {p1, false, record("se_p1", "Song", "Band"), "⏸ 🇸🇪 P1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NowPlayingText::statusTitle(c.channel, kSweden, c.playing, c.record), c.expected) << c.expected;
  }
}

TEST(NowPlayingText, barShowsFullNameAndTheSongOfTheCurrentChannelOnly) {
  EXPECT_EQ(NowPlayingText::barTitle(channel("se_p4g", "P4 Gävleborg"), kSweden, true), "▶ 🇸🇪 P4 Gävleborg");
  EXPECT_EQ(NowPlayingText::barTitle(channel("se_p1", "P1"), kSweden, false), "⏸ 🇸🇪 P1");
  EXPECT_EQ(NowPlayingText::failedTitle(channel("se_p4g", "P4 Gävleborg"), kSweden), "⚠ 🇸🇪 P4 Gävleborg");

  using Line = NowPlayingText::SongLine;
  const Channel p1 = channel("se_p1", "P1");
  struct Case {
    std::optional<NowPlayingInfo> record;
    std::optional<Line> expected;
  };
  // The flag is true only for a song with an artist. A programme prefixes the title unless the two
  // are equal. Another channel's record, an empty title or no record gives no line.
  const Case cases[] = {
      {record("se_p1", "Song", "Band"), Line{"Band — Song", true}},
      {record("se_p1", "News", std::nullopt, "Ekot"), Line{"Ekot: News", false}},
      {record("se_p1", "Ekot", std::nullopt, "Ekot"), Line{"Ekot", false}},
      {record("se_p1", "Song", "", ""), Line{"Song", false}},
      {record("se_p2", "Song", "Band"), std::nullopt},
      {record("se_p1", "", "Band"), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NowPlayingText::songLine(p1, c.record), c.expected);
}

}  // namespace
}  // namespace driftdial
