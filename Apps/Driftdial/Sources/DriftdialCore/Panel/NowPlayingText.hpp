#pragma once

#include <optional>
#include <string>

#include "DriftdialCore/Library/Channel.hpp"
#include "DriftdialCore/Library/Country.hpp"
#include "DriftdialCore/NowPlaying/NowPlayingInfo.hpp"

namespace driftdial {

// The texts that tell what plays: the tray item's title (shown as its
// tooltip) and the two lines of the panel's now-playing bar. Marks: "▶"
// playing, "⏸" paused, "⚠" could not be played, " — " between channel,
// artist and title. Pure
// functions, callable from any thread.
struct NowPlayingText {
  // The second line of the bar and whether an artist is known (the heart
  // button saves only then).
  struct SongLine {
    std::string text;
    bool hasArtist = false;
    bool operator==(const SongLine&) const = default;
  };

  // " <flag> <name>", the regional "P4 " prefix dropped (not from "P4 Plus");
  // while playing, " — " and the song of a record with a title; while not
  // playing, "⏸" in front and never a song.
  static std::string statusTitle(const Channel& channel, const Country& country, bool playing,
                                 const std::optional<NowPlayingInfo>& record);

  // "▶" or "⏸", the flag and the full channel name.
  static std::string barTitle(const Channel& channel, const Country& country, bool playing);

  // "⚠", the flag and the full channel name: the channel could not be played.
  static std::string failedTitle(const Channel& channel, const Country& country);

  // The record's song or programme when it belongs to `channel` and has a
  // title; nullopt hides the line.
  static std::optional<SongLine> songLine(const Channel& channel, const std::optional<NowPlayingInfo>& record);

  // The name as the tray title shows it.
  static std::string shortName(const std::string& name);
};

}  // namespace driftdial
