#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace wrenlight {

// What a picture's compressed image data expands to, counted as the decoder
// would expand it but without keeping any of it: the work a decode does for
// these bytes, whatever the header promised. Each count stops once past its
// limit, so it costs no more than the decode it guards would up to there.
// Pure functions, any thread.
struct PictureImageData {
  // Bytes a zlib stream given in pieces (a PNG's image data chunks, in
  // order) inflates to: up to its end, its first error, or past `limit`.
  static std::int64_t inflatedBytes(const std::vector<std::string_view>& pieces, std::int64_t limit);

  // Pixels Qt's GIF reader goes through for a frame's LZW data: `data` starts
  // at the minimum code size byte, then the sub-blocks. Every code is
  // expanded (past the frame's last pixel too) until the end code or the
  // empty sub-block; counting stops past `limit`.
  static std::int64_t gifPixels(std::string_view data, std::int64_t limit);
};

}  // namespace wrenlight
