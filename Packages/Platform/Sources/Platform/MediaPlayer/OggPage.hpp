#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace platform {

// One page of an Ogg stream (RFC 3533) as a radio stream carries it: enough
// to step from page to page, to tell which logical stream it belongs to and
// how far its sound reaches, and to look at the start of its first packet.
// A page counts only when its checksum matches, so compressed data of other
// formats never passes for one.
struct OggPage {
  std::uint32_t pageBytes = 0;   // header, segment table and body
  std::uint32_t bodyOffset = 0;  // where the packets start
  std::uint32_t serial = 0;      // the logical stream
  std::uint32_t sequence = 0;    // page number within its logical stream
  // The codec's position at the end of the last packet that ends on this
  // page; -1 when none ends here.
  std::int64_t granule = -1;
  bool continued = false;      // the first packet began on an earlier page
  bool firstOfStream = false;  // beginning of a logical stream (BOS)
  bool lastOfStream = false;   // end of a logical stream (EOS)
  // Bytes of the first packet on this page (all of it unless it goes on on the next page).
  std::uint32_t firstPacketBytes = 0;
  // Packets that end on this page (the one it continues included).
  std::uint32_t packetsEnding = 0;

  struct NeedMoreBytes {};
  struct Invalid {};
  using Result = std::variant<OggPage, NeedMoreBytes, Invalid>;

  // Reads the page at the start of `bytes`. NeedMoreBytes only while what is
  // there could still become a page; Invalid when it cannot (the caller steps
  // one byte on and looks again).
  static Result parse(std::string_view bytes);
  static constexpr std::size_t kHeaderBytes = 27;
  static constexpr std::size_t kMaxPageBytes = kHeaderBytes + 255 + 255 * 255;
};

}  // namespace platform
