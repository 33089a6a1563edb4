#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "DriftdialCore/NowPlaying/NowPlayingInfo.hpp"

namespace driftdial::nrk {

// Reads the NRK playback-metadata reply: the string at "preplay" -> "titles"
// -> "title", read as one line (unicode_text::singleSpaced; an empty title
// included), as a programme answer.
// Any other shape gives nullopt. A pure function.
std::optional<NowPlayingInfo> nowPlayingFromMetadata(std::string_view body, const std::string& channelId);

}  // namespace driftdial::nrk
