#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wrenlight {

// What a picture's first bytes say about it, and what Qt's reader (with
// libjpeg and libpng) takes to decode it at a given size: memory, and whether
// the work is bounded. Only JPEG, PNG and GIF are pictures here, told apart by
// their signature: anything else (SVG, SVGZ, ICO, BMP, WebP, an HTML page) is
// invalid before any image reader sees it, since some readers take any amount
// of memory to tell even its size.
//
// A header must end within the first kMaxHeaderBytes: past them without one,
// the bytes are invalid, whatever follows.
//
// read() is a pure function (bytes in, no I/O, any thread) over a whole file,
// with three outcomes: a header, "need more bytes" (the bytes are a valid
// start but stop before the header ends), and invalid. Besides the header it
// reads what lies further on: the metadata a PNG's reader keeps (text and
// colour profiles, inflated), a JPEG's later scans and markers, and how far
// the image data expands (a PNG's inflated, a GIF's first frame's pixels).
// PictureHeaderReader reads a body as it arrives, each byte once, and stops
// at the header.
struct PictureHeader {
  enum class Format { jpeg, png, gif };
  enum class Outcome { header, needMore, invalid };

  static constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;

  struct JpegComponent {
    int id = 0;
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
  // JPEG: the 8x8 blocks libjpeg goes through, over every scan (each scan the
  // blocks of the components it holds; at least one).
  std::int64_t jpegScanBlocks = 0;
  // PNG: bit depth (1..16), colour type, interlacing.
  int pngBitDepth = 8;
  int pngColorType = 0;
  bool pngInterlaced = false;
  // PNG: the image data's bytes, compressed, and what they inflate to
  // (counted no further than just past pngRawBytes() and kMaxPngExcessBytes).
  std::int64_t pngImageDataBytes = 0;
  std::int64_t pngInflatedBytes = 0;
  // GIF: the first frame's place, and the pixels its LZW data makes (counted
  // no further than just past the frame's and kMaxGifExcessPixels).
  std::int64_t gifFrameLeft = 0;
  std::int64_t gifFrameTop = 0;
  std::int64_t gifFrameWidth = 0;
  std::int64_t gifFrameHeight = 0;
  std::int64_t gifFramePixels = 0;
  // Bytes the reader keeps besides the pixels: JPEG markers it saves (EXIF,
  // ICC profile, comments), PNG text and profile chunks (inflated) it reads.
  std::int64_t metadataBytes = 0;
  // JPEG: markers libjpeg keeps that come after the first scan's header.
  std::int64_t jpegLateMarkerBytes = 0;

  // The whole file's reading: the header and what lies further on.
  static Outcome read(std::string_view bytes, PictureHeader& header);

  // The peak memory of decoding the picture to fit inside the bound (decoded
  // image, the copy a format conversion makes, the decoder's own buffers), in
  // bytes; at least as much as the decode really takes.
  std::int64_t decodeCost(int boundWidth, int boundHeight) const;

  // Whether decoding would take too long, whatever its memory: a JPEG whose
  // scans go through more than kMaxScanBlocks blocks; a PNG whose rows take
  // more than kMaxPngRawBytes, or whose image data inflates to more than
  // kMaxPngExcessBytes past them; a GIF whose first frame does not fit its
  // screen, or whose LZW data makes kMaxGifExcessPixels more pixels than the
  // frame holds. On a header alone (PictureHeaderReader's) it tells what the
  // header tells.
  bool slowToDecode() const;
  // PNG, on a whole file's reading: whether the image data is too short for
  // the rows the header declares (deflate compresses at most 1032 to 1), so
  // the file is cut short.
  bool cutShort() const;

  // The bytes a PNG's image data inflates to when whole: each row's filter
  // byte and its pixels, over the seven passes when interlaced.
  std::int64_t pngRawBytes() const;
  // JPEG: the 8x8 blocks of a component, rounded up to whole sampling units.
  std::int64_t jpegBlocks(const JpegComponent& component) const;

  // About 270 passes over a 5-megapixel picture; each takes libjpeg some
  // 5-10 ns a block, even a scan of no data.
  static constexpr std::int64_t kMaxScanBlocks = std::int64_t(32) << 20;
  // 8-bit colour of some 22 megapixels (RGB) or 16 (RGBA): libpng reads a few
  // hundred megabytes a second, and its image data is inflated once before.
  static constexpr std::int64_t kMaxPngRawBytes = std::int64_t(64) << 20;
  // Image data past what the header declares: libpng inflates it all, a
  // kilobyte at a time, to check that the stream ends.
  static constexpr std::int64_t kMaxPngExcessBytes = std::int64_t(1) << 20;
  // Pixels past a GIF frame's: Qt's reader expands every code, pixel by pixel.
  static constexpr std::int64_t kMaxGifExcessPixels = std::int64_t(64) << 10;
};

}  // namespace wrenlight
