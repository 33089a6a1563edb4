#pragma once

// What the now-playing readers are expected to answer, and a table row of a
// reply body with its answer.

#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "DriftdialCore/NowPlaying/NowPlayingInfo.hpp"

namespace driftdial {

// A failing comparison shows the texts, not the bytes of the record.
inline void PrintTo(const NowPlayingInfo& info, std::ostream* out) {
  const auto text = [out](const std::optional<std::string>& value) {
    if (value)
      *out << '"' << *value << '"';
    else
      *out << "none";
  };
  *out << "{title ";
  text(info.title);
  *out << ", artist ";
  text(info.artist);
  *out << ", programme ";
  text(info.programName);
  *out << ", channel " << info.channelId << (info.endsAt ? ", with an end" : "") << "}";
}

}  // namespace driftdial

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
