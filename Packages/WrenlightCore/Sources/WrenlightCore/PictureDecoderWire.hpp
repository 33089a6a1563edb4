#pragma once

#include <cstdint>

namespace wrenlight::PictureDecoderWire {

// What the program and its decoder process say to each other over their
// socket (PictureDecoderProcess, PictureDecoderService), one picture at a
// time: a Request and the file's bytes; a Reply and, when decoded, the image
// at the size the program worked out from the header, 4 bytes a pixel
// (premultiplied ARGB, rows in order, no padding). Both ends are built from
// this header: numbers go in this machine's order. Before the first request
// the decoder says kReady once it is set up.

struct Request {
  std::uint32_t boundWidth = 0;
  std::uint32_t boundHeight = 0;
  std::uint32_t byteCount = 0;
};

struct Reply {
  std::uint32_t outcome = 0;  // PictureDecoder::Outcome
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The decoder ends once this reply is sent (its CPU budget is spent, or an
  // allocation failed): the next picture needs a fresh one.
  std::uint32_t leaving = 0;
};

// The decoder's first word: set up, under its limits and filter.
inline constexpr std::uint32_t kReady = 0x59444552;  // "REDY"

// A request past these is of the wrong form: the decoder leaves.
inline constexpr std::uint32_t kMaxByteCount = 8 * 1024 * 1024;
inline constexpr std::uint32_t kMaxBoundSide = 4096;

inline bool wellFormed(const Request& request) {
  return request.byteCount <= kMaxByteCount && request.boundWidth >= 1 && request.boundHeight >= 1 &&
         request.boundWidth <= kMaxBoundSide && request.boundHeight <= kMaxBoundSide;
}

}  // namespace wrenlight::PictureDecoderWire
