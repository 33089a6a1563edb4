#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace driftdial {

// One now-playing answer of a broadcaster: the song (title and artist) or the
// programme (title only) on air, for the channel that was polled. `channelId`
// lets consumers drop an answer that arrives after the listener moved on;
// `endsAt`, when the service gives it, sets the next poll time. A plain value.
struct NowPlayingInfo {
  // The longest title, artist or programme name passed on, in UTF-8 bytes. A
  // real one is a line; a service sending megabytes must not have them stored
  // in the history and shown again at every change.
  static constexpr std::size_t maxTextBytes = 1024;

  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> programName;
  std::string channelId;
  std::optional<std::chrono::system_clock::time_point> endsAt;

  bool operator==(const NowPlayingInfo&) const = default;
};

}  // namespace driftdial
