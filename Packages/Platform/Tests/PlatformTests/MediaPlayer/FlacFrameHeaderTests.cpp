/*
 * Tests FlacFrameHeader::parse, which reads one FLAC frame header from raw bytes and answers with
 * a header, NeedMoreBytes or Invalid. Each sample header is written without its last byte and
 * closed with a CRC-8 computed here, so only the field under test decides the outcome. Valid
 * headers are checked for block size, byte count and blocking mode, and every shorter prefix of
 * them must ask for more bytes. Malformed ones must be refused even with padding after them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/MediaPlayer/FlacFrameHeader.hpp"

namespace flac_frame_header_tests {

using namespace std::string_literals;
using platform::FlacFrameHeader;

namespace {

// The header's CRC-8 as the format defines it: polynomial 0x07, from 0, bit by bit.
char crc8(std::string_view bytes) {
  unsigned crc = 0;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    // Each byte is XORed into the register and then shifted out top bit first. When a set top bit
    // falls off, the polynomial is folded in, and the result is masked to 8 bits. For the single
    // byte 0x01, seven shifts bring it to 0x80, and the eighth gives 0x07.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80u) != 0 ? ((crc << 1) ^ 0x07u) & 0xffu : (crc << 1) & 0xffu;
  }
  return static_cast<char>(crc);
}

// The last byte becomes the CRC of every byte before it, which is where a frame header keeps its
// check byte.
std::string withCrc(const std::string& head) { return head + crc8(head); }

// Mono, 16 bits, 44.1 kHz (rate code 9) unless the bytes say otherwise.
TEST(FlacFrameHeaderTest, readsTheBlockSizeEveryWayAFrameCanSayIt) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t blockSize;
    bool variable;
  };
  const Case cases[] = {
      {"code 1: 192", withCrc("\xff\xf8\x19\x08\x00"s), 192, false},
      {"code 3: 1152", withCrc("\xff\xf8\x39\x08\x00"s), 1152, false},
      {"code 5: 4608", withCrc("\xff\xf8\x59\x08\x00"s), 4608, false},
      {"code 8: 256", withCrc("\xff\xf8\x89\x08\x00"s), 256, false},
      {"code 14: 16384 (flacenc outside the streamable subset)", withCrc("\xff\xf8\xe9\x08\x00"s), 16384, false},
      {"code 15: 32768", withCrc("\xff\xf8\xf9\x08\x00"s), 32768, false},
      {"8 bits at the end: 100", withCrc("\xff\xf8\x69\x08\x00\x63"s), 100, false},
      {"16 bits at the end: 65536", withCrc("\xff\xf8\x79\x08\x00\xff\xff"s), 65536, false},
      {"16 bits of size, then 16 of rate in Hz", withCrc("\xff\xf8\x7d\x08\x00\x03\xe7\xac\x44"s), 1000, false},
      {"8 bits of size, then 8 of rate in kHz", withCrc("\xff\xf8\x6c\x08\x00\x0f\x30"s), 16, false},
      {"a two-byte frame number", withCrc("\xff\xf8\x59\x08\xc2\x80"s), 4608, false},
      {"variable blocks: a seven-byte sample number", withCrc("\xff\xf9\x79\x08\xfe\x80\x80\x80\x80\x80\x81\x0f\x9f"s),
       4000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = FlacFrameHeader::parse(c.bytes + "\x12\x34"s);  // the subframes follow
    const auto* header = std::get_if<FlacFrameHeader>(&result);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->blockSize, c.blockSize);
    // The count includes the CRC byte but neither trailing byte, so the parser stops exactly at
    // the header's end.
    EXPECT_EQ(header->headerBytes, c.bytes.size());
    EXPECT_EQ(header->variableBlocks, c.variable);
    // A caller that buffers kMaxHeaderBytes before parsing can then hold every valid case, the
    // longest variable-block one included.
    EXPECT_LE(c.bytes.size(), FlacFrameHeader::kMaxHeaderBytes);
    // Cut anywhere, it may still become a header.
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut)
      EXPECT_TRUE(std::holds_alternative<FlacFrameHeader::NeedMoreBytes>(
          FlacFrameHeader::parse(std::string_view(c.bytes).substr(0, cut))))
          << "cut at " << cut;
  }
}

// Sound bytes of a frame are full of 0xff 0xf8: a header counts only when
// every field is one the format allows and its CRC-8 matches.
TEST(FlacFrameHeaderTest, refusesReservedValuesMalformedNumbersAndAWrongCrc) {
  std::string wrongCrc = withCrc("\xff\xf8\x59\x08\x00"s);
  // Flipping the lowest bit of the check byte leaves every field valid, so only the CRC comparison
  // can reject this header.
  wrongCrc.back() = static_cast<char>(wrongCrc.back() ^ 0x01);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"a wrong CRC-8", wrongCrc},
      {"no sync", withCrc("\xfe\xf8\x59\x08\x00"s)},
      {"a sync code with its reserved bit set", withCrc("\xff\xfa\x59\x08\x00"s)},
      {"an MPEG audio header", withCrc("\xff\xfb\x90\x00\x00"s)},
      {"block size code 0 (reserved)", withCrc("\xff\xf8\x09\x08\x00"s)},
      {"sample rate code 15", withCrc("\xff\xf8\x5f\x08\x00"s)},
      {"channel code 11 (reserved)", withCrc("\xff\xf8\x59\xb8\x00"s)},
      {"bit depth code 3 (reserved)", withCrc("\xff\xf8\x59\x06\x00"s)},
      {"the reserved bit after the depth", withCrc("\xff\xf8\x59\x09\x00"s)},
      {"a number that starts with a continuation byte", withCrc("\xff\xf8\x59\x08\x80"s)},
      {"a number's lead byte 0xff", withCrc("\xff\xf8\x59\x08\xff\x80\x80\x80\x80\x80\x80\x80"s)},
      {"a frame number of seven bytes", withCrc("\xff\xf8\x59\x08\xfe\x80\x80\x80\x80\x80\x81"s)},
      {"a number's second byte no continuation", withCrc("\xff\xf8\x59\x08\xc2\x00"s)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four zero bytes follow each case, so a refusal shows up as Invalid and not as NeedMoreBytes
    // because the input ran out.
    EXPECT_TRUE(std::holds_alternative<FlacFrameHeader::Invalid>(FlacFrameHeader::parse(c.bytes + "\0\0\0\0"s)));
  }
}

}  // namespace
}  // namespace flac_frame_header_tests
