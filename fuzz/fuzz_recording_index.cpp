// Reads the bytes as an MPEG, ADTS or FLAC frame header and as an Ogg page,
// then feeds them to the recording's time index in appends of varying size,
// with cut-backs in between: nothing may crash or hang, entries stay in order
// inside the kept bytes, the time range never runs backwards, and the headers
// an Ogg entry needs stay within their limit.

#include "Platform/MediaPlayer/AudioFrameHeader.hpp"
#include "Platform/MediaPlayer/FlacFrameHeader.hpp"
#include "Platform/MediaPlayer/OggCodec.hpp"
#include "Platform/MediaPlayer/OggPage.hpp"
#include "Platform/MediaPlayer/RecordingIndex.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)platform::AudioFrameHeader::parse(bytes);
  (void)platform::OggPage::parse(bytes);
  if (const auto flac = platform::FlacFrameHeader::parse(bytes);
      std::holds_alternative<platform::FlacFrameHeader>(flac) &&
      std::get<platform::FlacFrameHeader>(flac).headerBytes > size)
    std::abort();
  if (const auto codec = platform::OggCodec::identify(bytes)) (void)codec->isHeader(bytes);

  platform::RecordingIndex index;
  const std::size_t piece = static_cast<std::size_t>(data[0] % 61) + 1;
  double lastEnd = 0;
  for (std::size_t at = 0; at < size; at += piece) {
    index.append(bytes.substr(at, piece));
    if (data[at] == 0x5a) index.cutBack(index.endOffset() / 2);
    const auto range = index.timeRange();
    if (!range) continue;
    if (range->first > range->second || range->second < lastEnd) std::abort();
    lastEnd = range->second;
    const auto oldest = index.locate(-1);
    const auto newest = index.locate(range->second + 1);
    if (!oldest || !newest || oldest->offset < index.firstKeptOffset() || newest->offset < oldest->offset ||
        newest->offset >= index.endOffset())
      std::abort();
    if (index.headersFor(newest->offset).size() > platform::RecordingIndex::kMaxOggHeaderBytes) std::abort();
  }
  return 0;
}
