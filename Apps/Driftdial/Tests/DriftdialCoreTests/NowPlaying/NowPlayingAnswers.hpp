#pragma once

// What the now-playing readers are expected to answer, and a table row of a
// reply body with its answer.

#include <optional>
#include <string>
#include <utility>

#include "DriftdialCore/NowPlaying/NowPlayingInfo.hpp"

namespace driftdial::testing {

using Answer = std::optional<NowPlayingInfo>;

inline Answer song(std::string title, std::string artist, std::string channelId) {
  return NowPlayingInfo{std::move(title), std::move(artist), std::nullopt, std::move(channelId), std::nullopt};
}

inline Answer programme(std::string title, std::string channelId) {
  return NowPlayingInfo{std::move(title), std::nullopt, std::nullopt, std::move(channelId), std::nullopt};
}

struct ReplyCase {
  const char* what;
  std::string body;
  Answer expected;
};

}  // namespace driftdial::testing
