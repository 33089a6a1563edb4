#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace wrenlight {

// What a picture's first bytes say about it, and the memory Qt's reader (with
// libjpeg and libpng) takes to decode it at a given size. Only JPEG, PNG and
// GIF are pictures here, told apart by their signature: anything else (SVG,
// SVGZ, ICO, BMP, WebP, an HTML page) is invalid before any image reader sees
// it, since some readers take any amount of memory to tell even its size.
//
// read() is a pure function (bytes in, no I/O, any thread) with three
// outcomes: a header, "need more bytes" (the bytes so far are a valid start
// but stop before the header ends), and invalid. It answers a header as soon
// as the parts that set the cost have arrived; parts further on that add to
// it (the text and colour-profile chunks of a PNG) are counted over the bytes
// given, so only the whole file's reading is final.
struct PictureHeader {
  enum class Format { jpeg, png, gif };
  enum class Outcome { header, needMore, invalid };

  struct JpegComponent {
    int horizontal = 1;  // sampling factors, 1..4
    int vertical = 1;
  };

  Format format = Format::png;
  std::int64_t width = 0;
  std::int64_t height = 0;

  // JPEG: whether libjpeg decodes it one stripe at a time (a sequential frame
  // whose first scan holds every component); otherwise it keeps every
  // coefficient of the whole picture until the last scan.
  bool jpegStreamed = false;
  std::vector<JpegComponent> jpegComponents;
  // PNG: bit depth (1..16), colour type, interlacing.
  int pngBitDepth = 8;
  int pngColorType = 0;
  bool pngInterlaced = false;
  // Bytes the reader keeps besides the pixels: JPEG markers it saves (EXIF,
  // ICC profile, comments), PNG text and profile chunks (inflated) it reads.
  std::int64_t metadataBytes = 0;
  // JPEG: markers libjpeg keeps that come after the first scan's header.
  std::int64_t jpegLateMarkerBytes = 0;

  static Outcome read(std::string_view bytes, PictureHeader& header);

  // The peak memory of decoding the picture to fit inside the bound (decoded
  // image, the copy a format conversion makes, the decoder's own buffers), in
  // bytes; at least as much as the decode really takes.
  std::int64_t decodeCost(int boundWidth, int boundHeight) const;
};

}  // namespace wrenlight
