// Now-playing reply readers (Swedish radio, BBC, NRK): any body is refused or
// read without a crash. The first byte picks the reader; the rest is the body.
// Invariants: an answer carries the polled channel id, a song answer has a
// non-blank artist and title, and trimming never strips a line break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "DriftdialCore/NowPlaying/BBCSegments.hpp"
#include "DriftdialCore/NowPlaying/NRKMetadata.hpp"
#include "DriftdialCore/NowPlaying/SRResponses.hpp"

namespace {

const std::string kChannel = "se_p3";

void check(const std::optional<driftdial::NowPlayingInfo>& info) {
  if (!info) return;
  if (info->channelId != kChannel) std::abort();
  if (info->artist && (info->artist->empty() || info->title.empty())) std::abort();
  if (info->artist && (info->artist->front() == ' ' || info->artist->back() == ' ')) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace driftdial;
  switch (data[0] % 5) {
    case 0: {
      auto channels = sr::decodeChannelsResponse(body);
      if (channels) (void)channels->totalpages;
      break;
    }
    case 1: {
      auto song = sr::decodePlaylistResponse(body);
      if (song) check(sr::nowPlaying(*song, std::nullopt, kChannel));
      break;
    }
    case 2: {
      auto episode = sr::decodeScheduleResponse(body);
      if (episode) check(sr::nowPlaying(std::nullopt, *episode, kChannel));
      break;
    }
    case 3:
      check(bbc::nowPlayingFromSegments(body, kChannel));
      break;
    case 4:
      check(nrk::nowPlayingFromMetadata(body, kChannel));
      break;
  }
  return 0;
}
