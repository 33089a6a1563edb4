#include "WrenlightCore/PictureHeader.hpp"

#include "WrenlightCore/PictureHeaderReader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wrenlight {
namespace {

// What the reader keeps of a byte of metadata: the decoder's copy, then Qt's
// (UTF-16 text, joined into the description, or the profile and its parse).
constexpr std::int64_t kMetadataFactor = 10;
// zlib's state and window, libjpeg's and libpng's fixed tables, the reader itself.
constexpr std::int64_t kFixedBytes = 512 * 1024;
// Past this side a PNG's row pointers or rows alone take far more than any
// bound; below it no product here leaves 64 bits.
constexpr std::int64_t kLongestSide = std::int64_t(1) << 24;
// The most a byte of deflate data inflates to: a 258-byte match in two bits.
constexpr std::int64_t kMaxDeflateRatio = 1032;

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Bytes a row of `width` pixels takes in a QImage of `bits` a pixel (32-bit aligned).
std::int64_t rowBytes(std::int64_t width, int bits) { return ceilDiv(width * bits, 32) * 4; }

}  // namespace

PictureHeader::Outcome PictureHeader::read(std::string_view bytes, PictureHeader& header) {
  PictureHeaderReader reader;
  const Outcome outcome = reader.readWhole(bytes);
  header = reader.header();
  return outcome;
}

std::int64_t PictureHeader::jpegBlocks(const JpegComponent& component) const {
  int maxH = 1;
  int maxV = 1;
  for (const auto& c : jpegComponents) {
    maxH = std::max(maxH, c.horizontal);
    maxV = std::max(maxV, c.vertical);
  }
  const std::int64_t blocksW = ceilDiv(ceilDiv(width * component.horizontal, maxH), 8);
  const std::int64_t blocksH = ceilDiv(ceilDiv(height * component.vertical, maxV), 8);
  return ceilDiv(blocksW, component.horizontal) * component.horizontal * ceilDiv(blocksH, component.vertical) *
         component.vertical;
}

std::int64_t PictureHeader::pngRawBytes() const {
  if (width > kLongestSide || height > kLongestSide) return std::numeric_limits<std::int64_t>::max();
  const int channels = pngColorType == 2 ? 3 : pngColorType == 4 ? 2 : pngColorType == 6 ? 4 : 1;
  const std::int64_t bits = std::int64_t(channels) * pngBitDepth;
  // Each row: a filter byte, then its pixels packed into whole bytes.
  const auto rows = [bits](std::int64_t columns, std::int64_t count) {
    return columns > 0 && count > 0 ? count * (1 + ceilDiv(columns * bits, 8)) : 0;
  };
  if (!pngInterlaced) return rows(width, height);
  // Adam7: each pass's first column and row, and its steps.
  constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::int64_t total = 0;
  for (const auto& pass : kPasses) {
    total += rows(ceilDiv(width - pass[0], pass[2]), ceilDiv(height - pass[1], pass[3]));
  }
  return total;
}

bool PictureHeader::slowToDecode() const {
  switch (format) {
    case Format::jpeg:
      return jpegScanBlocks > kMaxScanBlocks;
    case Format::png: {
      const std::int64_t rows = pngRawBytes();
      return rows > kMaxPngRawBytes || pngInflatedBytes > rows + kMaxPngExcessBytes;
    }
    case Format::gif: {
      // Qt's reader goes through every pixel of the frame, those off the screen too.
      const bool fits = gifFrameLeft + gifFrameWidth <= width && gifFrameTop + gifFrameHeight <= height;
      return !fits || gifFramePixels > gifFrameWidth * gifFrameHeight + kMaxGifExcessPixels;
    }
  }
  return false;
}

bool PictureHeader::cutShort() const {
  return format == Format::png && pngRawBytes() > kMaxDeflateRatio * pngImageDataBytes;
}

std::int64_t PictureHeader::decodeCost(int boundWidth, int boundHeight) const {
  const std::int64_t w = width;
  const std::int64_t h = height;
  const std::int64_t boundW = std::max(1, boundWidth);
  const std::int64_t boundH = std::max(1, boundHeight);
  const bool shrinks = w > boundW || h > boundH;
  if (w > kLongestSide || h > kLongestSide) return std::numeric_limits<std::int64_t>::max();
  // The shown picture and its scaled copy.
  std::int64_t cost = kFixedBytes + 2 * rowBytes(boundW, 32) * boundH + kMetadataFactor * metadataBytes;
  switch (format) {
    case Format::jpeg: {
      // libjpeg decodes at n/8 of the size, the smallest n that still covers the bound.
      const double ratio = std::min(double(w) / double(boundW), double(h) / double(boundH));
      const std::int64_t eighths = std::clamp<std::int64_t>(std::int64_t(std::ceil(8.0 / ratio)), 1, 8);
      const std::int64_t outW = ceilDiv(w * eighths, 8);
      const std::int64_t outH = ceilDiv(h * eighths, 8);
      const auto components = static_cast<std::int64_t>(jpegComponents.size());
      cost += jpegLateMarkerBytes;
      // Qt's image: 32-bit colour, or 8-bit grey and the conversion that
      // scales it down (measured at 5 bytes a pixel, as for a grey PNG).
      cost += components == 1 ? rowBytes(outW, 8) * outH + 5 * outW * outH : rowBytes(outW, 32) * outH;
      // One row of blocks across the full width per component, and its samples.
      cost += components * (ceilDiv(w, 8) + 4) * 4 * 128 + components * outW * 64;
      if (!jpegStreamed) {
        // Every coefficient of the picture: 64 of 2 bytes per 8x8 block of each component.
        for (const auto& c : jpegComponents) cost += jpegBlocks(c) * 128;
      }
      return cost;
    }
    case Format::png: {
      // libpng's rows (current, previous, filtered) at up to 8 bytes a pixel.
      cost += 3 * (w * 8 + 1);
      const bool sixteenBits = pngBitDepth == 16;
      const bool trueColor = pngColorType == 2 || pngColorType == 4 || pngColorType == 6;
      if (trueColor && !sixteenBits && shrinks && !pngInterlaced) {
        // Qt scales 8-bit colour row by row while reading: three rows of its own.
        return cost + 6 * 4 * w;
      }
      // The whole image (16-bit: 64-bit colour; 8-bit colour: 32-bit; grey
      // and palette: 8 or 1 bits), the rows' pointers, and to scale it down
      // Qt's conversion to a premultiplied 32- or 64-bit copy (from grey or a
      // palette, measured at 5 bytes a pixel: the copy and a byte's step).
      const int bits = sixteenBits ? 64 : trueColor ? 32 : pngBitDepth == 1 ? 1 : 8;
      cost += rowBytes(w, bits) * h + 8 * h;
      if (shrinks) cost += sixteenBits ? rowBytes(w, 64) * h : trueColor ? rowBytes(w, 32) * h : 5 * w * h;
      return cost;
    }
    case Format::gif:
      // The 32-bit screen, the backing store a frame's disposal may need, and
      // the premultiplied copy made to scale it down.
      return cost + rowBytes(w, 32) * h * (shrinks ? 3 : 2);
  }
  return cost;
}

}  // namespace wrenlight
