#include "WrenlightCore/PictureHeader.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace wrenlight {
namespace {

using HeaderOutcome = PictureHeader::Outcome;

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
// Inflating a PNG's text is stopped past this: the cost is then far over any bound.
constexpr std::int64_t kMaxInflatedCount = 64 * 1024 * 1024;
// What the reader keeps of a byte of metadata: the decoder's copy, then Qt's
// (UTF-16 text, joined into the description, or the profile and its parse).
constexpr std::int64_t kMetadataFactor = 10;
// zlib's state and window, libjpeg's and libpng's fixed tables, the reader itself.
constexpr std::int64_t kFixedBytes = 512 * 1024;

unsigned byteAt(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }
std::uint32_t big16(std::string_view bytes, std::size_t i) { return (byteAt(bytes, i) << 8) | byteAt(bytes, i + 1); }
std::uint32_t big32(std::string_view bytes, std::size_t i) { return (big16(bytes, i) << 16) | big16(bytes, i + 2); }
std::uint32_t little16(std::string_view bytes, std::size_t i) { return byteAt(bytes, i) | (byteAt(bytes, i + 1) << 8); }

// Whether `bytes` starts with `signature`, or could (too short to tell).
HeaderOutcome matchSignature(std::string_view bytes, std::string_view signature) {
  const std::size_t n = std::min(bytes.size(), signature.size());
  if (bytes.substr(0, n) != signature.substr(0, n)) return HeaderOutcome::invalid;
  return n < signature.size() ? HeaderOutcome::needMore : HeaderOutcome::header;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Bytes a zlib stream inflates to, stopping once past `limit`.
std::int64_t inflatedSize(std::string_view compressed, std::int64_t limit) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return 0;
  std::array<unsigned char, 16384> sink{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::int64_t total = 0;
  int status = Z_OK;
  while (status == Z_OK && total <= limit) {
    stream.next_out = sink.data();
    stream.avail_out = static_cast<uInt>(sink.size());
    status = inflate(&stream, Z_NO_FLUSH);
    total += static_cast<std::int64_t>(sink.size() - stream.avail_out);
    if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_out != 0 && stream.avail_in == 0)) break;
  }
  inflateEnd(&stream);
  return total;
}

// The bytes libpng hands Qt for a text or profile chunk: its text, inflated
// when compressed.
std::int64_t pngChunkMetadata(std::string_view type, std::string_view data, std::int64_t limit) {
  const std::size_t keywordEnd = data.find('\0');
  if (type == "tEXt") return static_cast<std::int64_t>(data.size());
  if (keywordEnd == std::string_view::npos) return 0;
  if (type == "zTXt" || type == "iCCP") return inflatedSize(data.substr(std::min(data.size(), keywordEnd + 2)), limit);
  if (type == "iTXt" && keywordEnd + 2 < data.size()) {
    const bool compressed = data[keywordEnd + 1] != 0;
    // Language tag and translated keyword, each ended by a NUL.
    std::size_t text = data.find('\0', keywordEnd + 3);
    if (text != std::string_view::npos) text = data.find('\0', text + 1);
    if (text == std::string_view::npos) return 0;
    const std::string_view value = data.substr(text + 1);
    return compressed ? inflatedSize(value, limit) : static_cast<std::int64_t>(value.size());
  }
  return 0;
}

HeaderOutcome readPng(std::string_view bytes, PictureHeader& header) {
  // Signature, then IHDR: length 13, type, 13 bytes of data, CRC.
  if (const auto signature = matchSignature(bytes, kPngSignature); signature != HeaderOutcome::header) return signature;
  if (bytes.size() >= 16 && (big32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR")) return HeaderOutcome::invalid;
  if (bytes.size() < 33) return HeaderOutcome::needMore;
  header.format = PictureHeader::Format::png;
  header.width = big32(bytes, 16);
  header.height = big32(bytes, 20);
  header.pngBitDepth = byteAt(bytes, 24);
  header.pngColorType = byteAt(bytes, 25);
  header.pngInterlaced = byteAt(bytes, 28) == 1;
  const int depth = header.pngBitDepth;
  const bool validDepth = [&] {
    switch (header.pngColorType) {
      case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
      case 2:
      case 4:
      case 6:
        return depth == 8 || depth == 16;
      default:
        return false;
    }
  }();
  if (!validDepth || header.width == 0 || header.height == 0 || header.width > 0x7fffffff ||
      header.height > 0x7fffffff || byteAt(bytes, 28) > 1) {
    return HeaderOutcome::invalid;
  }
  // Every chunk but the image data is read whole into memory, at the length it
  // declares (even past the file's end); text and profiles are inflated and
  // kept. Before and after the image data: Qt reads both.
  std::size_t pos = 33;
  while (pos + 8 <= bytes.size() && header.metadataBytes <= kMaxInflatedCount) {
    const std::uint32_t length = big32(bytes, pos);
    const std::string_view type = bytes.substr(pos + 4, 4);
    if (type == "IEND") break;
    if (type != "IDAT") header.metadataBytes += length;
    if (length > bytes.size() - pos - 8) break;
    header.metadataBytes += pngChunkMetadata(type, bytes.substr(pos + 8, length), kMaxInflatedCount);
    pos += std::size_t(12) + length;
  }
  return HeaderOutcome::header;
}

bool isStartOfFrame(unsigned marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isSavedMarker(unsigned marker) { return marker == 0xE1 || marker == 0xE2 || marker == 0xFE; }

// The EXIF, ICC and comment markers after `pos` (between scans and after the
// last): libjpeg keeps those it meets while decoding too (Qt reads only those
// before the first scan). Scan data holds no
// marker (a 0xFF in it is followed by 0 or a restart marker).
std::int64_t savedMarkerBytesAfter(std::string_view bytes, std::size_t pos) {
  std::int64_t saved = 0;
  while (true) {
    pos = bytes.find('\xFF', pos);
    if (pos == std::string_view::npos || pos + 1 >= bytes.size()) return saved;
    const unsigned marker = byteAt(bytes, pos + 1);
    if (marker == 0x00 || marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += marker == 0xFF ? 1 : 2;
      continue;
    }
    if (marker == 0xD9 || pos + 4 > bytes.size()) return saved;
    const std::size_t length = big16(bytes, pos + 2);
    if (isSavedMarker(marker)) saved += static_cast<std::int64_t>(length);
    pos += 2 + std::max<std::size_t>(length, 2);
  }
}

HeaderOutcome readJpeg(std::string_view bytes, PictureHeader& header) {
  if (const auto signature = matchSignature(bytes, "\xFF\xD8\xFF"); signature != HeaderOutcome::header)
    return signature;
  header.format = PictureHeader::Format::jpeg;
  bool sequential = false;
  std::size_t pos = 2;
  while (true) {
    if (pos + 2 > bytes.size()) return HeaderOutcome::needMore;
    if (byteAt(bytes, pos) != 0xFF) return HeaderOutcome::invalid;
    const unsigned marker = byteAt(bytes, pos + 1);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
      pos += 2;
      continue;
    }
    if (marker == 0xD9) return HeaderOutcome::invalid;  // the end, and no scan
    if (pos + 4 > bytes.size()) return HeaderOutcome::needMore;
    const std::size_t length = big16(bytes, pos + 2);
    if (length < 2) return HeaderOutcome::invalid;
    const bool needsBody = isStartOfFrame(marker) || marker == 0xDA;
    if (needsBody && pos + 2 + length > bytes.size()) return HeaderOutcome::needMore;
    if (isStartOfFrame(marker)) {
      if (!header.jpegComponents.empty() || length < 8) return HeaderOutcome::invalid;
      const unsigned count = byteAt(bytes, pos + 9);
      if (count < 1 || count > 4 || length != 8 + 3 * count) return HeaderOutcome::invalid;
      header.height = big16(bytes, pos + 5);
      header.width = big16(bytes, pos + 7);
      // A height of 0 waits for a DNL marker, which libjpeg does not read.
      if (header.width == 0 || header.height == 0) return HeaderOutcome::invalid;
      for (unsigned i = 0; i < count; ++i) {
        const unsigned factors = byteAt(bytes, pos + 11 + 3 * i);
        const PictureHeader::JpegComponent component{int(factors >> 4), int(factors & 0x0F)};
        if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1 || component.vertical > 4) {
          return HeaderOutcome::invalid;
        }
        header.jpegComponents.push_back(component);
      }
      sequential = marker == 0xC0 || marker == 0xC1;
    } else if (marker == 0xDA) {
      if (header.jpegComponents.empty() || length < 3) return HeaderOutcome::invalid;
      // libjpeg buffers the whole picture unless this first scan holds every component.
      header.jpegStreamed = sequential && byteAt(bytes, pos + 4) == header.jpegComponents.size();
      header.jpegLateMarkerBytes = savedMarkerBytesAfter(bytes, pos + 2 + length);
      return HeaderOutcome::header;
    } else if (isSavedMarker(marker)) {
      header.metadataBytes += static_cast<std::int64_t>(length);  // EXIF and XMP, ICC, comments: Qt keeps them
    }
    pos += 2 + length;
  }
}

HeaderOutcome readGif(std::string_view bytes, PictureHeader& header) {
  const auto signature87 = matchSignature(bytes, "GIF87a");
  const auto signature = signature87 != HeaderOutcome::invalid ? signature87 : matchSignature(bytes, "GIF89a");
  if (signature != HeaderOutcome::header) return signature;
  if (bytes.size() < 13) return HeaderOutcome::needMore;
  std::int64_t screenWidth = little16(bytes, 6);
  std::int64_t screenHeight = little16(bytes, 8);
  const unsigned flags = byteAt(bytes, 10);
  std::size_t pos = 13 + ((flags & 0x80) != 0 ? 3 * (std::size_t(2) << (flags & 7)) : 0);
  while (true) {
    if (pos >= bytes.size()) return HeaderOutcome::needMore;
    const unsigned introducer = byteAt(bytes, pos);
    if (introducer == 0x21) {  // an extension: a label, then sub-blocks up to an empty one
      pos += 2;
      while (true) {
        if (pos >= bytes.size()) return HeaderOutcome::needMore;
        const std::size_t size = byteAt(bytes, pos);
        pos += 1 + size;
        if (size == 0) break;
      }
      continue;
    }
    if (introducer != 0x2C) return HeaderOutcome::invalid;  // the trailer, or a block Qt refuses
    if (pos + 10 > bytes.size()) return HeaderOutcome::needMore;
    const std::int64_t left = little16(bytes, pos + 1);
    const std::int64_t top = little16(bytes, pos + 3);
    const std::int64_t width = little16(bytes, pos + 5);
    const std::int64_t height = little16(bytes, pos + 7);
    // As Qt's reader does: a screen far larger than the first frame is not
    // believed, and one of no size takes the frame's.
    if (screenWidth / 10 > std::max<std::int64_t>(width, 16384)) screenWidth = 0;
    if (screenHeight / 10 > std::max<std::int64_t>(height, 16384)) screenHeight = 0;
    header.format = PictureHeader::Format::gif;
    header.width = screenWidth > 0 ? screenWidth : left + width;
    header.height = screenHeight > 0 ? screenHeight : top + height;
    return header.width > 0 && header.height > 0 ? HeaderOutcome::header : HeaderOutcome::invalid;
  }
}

// Bytes a row of `width` pixels takes in a QImage of `bits` a pixel (32-bit aligned).
std::int64_t rowBytes(std::int64_t width, int bits) { return ceilDiv(width * bits, 32) * 4; }

}  // namespace

PictureHeader::Outcome PictureHeader::read(std::string_view bytes, PictureHeader& header) {
  if (bytes.empty()) return HeaderOutcome::needMore;
  header = PictureHeader{};
  switch (byteAt(bytes, 0)) {
    case 0x89:
      return readPng(bytes, header);
    case 0xFF:
      return readJpeg(bytes, header);
    case 'G':
      return readGif(bytes, header);
    default:
      return HeaderOutcome::invalid;
  }
}

std::int64_t PictureHeader::decodeCost(int boundWidth, int boundHeight) const {
  const std::int64_t w = width;
  const std::int64_t h = height;
  const std::int64_t boundW = std::max(1, boundWidth);
  const std::int64_t boundH = std::max(1, boundHeight);
  const bool shrinks = w > boundW || h > boundH;
  // Past this side a PNG's row pointers or rows alone take far more than any
  // bound; below it no product here leaves 64 bits.
  constexpr std::int64_t kLongestSide = std::int64_t(1) << 24;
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
        // Every coefficient of the picture: 64 of 2 bytes per 8x8 block of each
        // component, the blocks rounded up to whole sampling units.
        int maxH = 1;
        int maxV = 1;
        for (const auto& c : jpegComponents) {
          maxH = std::max(maxH, c.horizontal);
          maxV = std::max(maxV, c.vertical);
        }
        for (const auto& c : jpegComponents) {
          const std::int64_t blocksW = ceilDiv(ceilDiv(w * c.horizontal, maxH), 8);
          const std::int64_t blocksH = ceilDiv(ceilDiv(h * c.vertical, maxV), 8);
          cost += ceilDiv(blocksW, c.horizontal) * c.horizontal * ceilDiv(blocksH, c.vertical) * c.vertical * 128;
        }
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
