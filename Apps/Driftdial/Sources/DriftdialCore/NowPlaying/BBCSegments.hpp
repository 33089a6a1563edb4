#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "DriftdialCore/NowPlaying/NowPlayingInfo.hpp"

namespace driftdial::bbc {

// Reads the BBC segments service's "latest" reply into a now-playing answer:
// only the first item counts, it must be flagged now_playing, a "music" item
// needs both titles (secondary = song title, primary = artist), a "speech"
// item its primary title, each read as one line (unicode_text::singleSpaced).
// The whole document is decoded strictly first (a wrong type anywhere rejects
// it). A pure function; nullopt for anything else.
std::optional<NowPlayingInfo> nowPlayingFromSegments(std::string_view body, const std::string& channelId);

}  // namespace driftdial::bbc
