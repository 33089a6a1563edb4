#include "WrenlightCore/PictureHeaderReader.hpp"

#include "WrenlightCore/PictureImageData.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace wrenlight {
namespace {

using HeaderOutcome = PictureHeader::Outcome;

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
// Inflating a PNG's text is stopped past this: the cost is then far over any bound.
constexpr std::int64_t kMaxInflatedCount = 64 * 1024 * 1024;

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

// The bytes libpng hands Qt for a text or profile chunk: its text, inflated
// when compressed.
std::int64_t pngChunkMetadata(std::string_view type, std::string_view data, std::int64_t limit) {
  const std::size_t keywordEnd = data.find('\0');
  if (type == "tEXt") return static_cast<std::int64_t>(data.size());
  if (keywordEnd == std::string_view::npos) return 0;
  if (type == "zTXt" || type == "iCCP") {
    return PictureImageData::inflatedBytes({data.substr(std::min(data.size(), keywordEnd + 2))}, limit);
  }
  if (type == "iTXt" && keywordEnd + 2 < data.size()) {
    const bool compressed = data[keywordEnd + 1] != 0;
    // Language tag and translated keyword, each ended by a NUL.
    std::size_t text = data.find('\0', keywordEnd + 3);
    if (text != std::string_view::npos) text = data.find('\0', text + 1);
    if (text == std::string_view::npos) return 0;
    const std::string_view value = data.substr(text + 1);
    return compressed ? PictureImageData::inflatedBytes({value}, limit) : static_cast<std::int64_t>(value.size());
  }
  return 0;
}

std::optional<PictureHeader::Format> formatOf(unsigned firstByte) {
  switch (firstByte) {
    case 0x89:
      return PictureHeader::Format::png;
    case 0xFF:
      return PictureHeader::Format::jpeg;
    case 'G':
      return PictureHeader::Format::gif;
    default:
      return std::nullopt;
  }
}

bool isStartOfFrame(unsigned marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isSavedMarker(unsigned marker) { return marker == 0xE1 || marker == 0xE2 || marker == 0xFE; }

// The blocks a scan goes through: those of each component its header at
// `pos` (the marker, complete) names, at least one.
std::int64_t scanBlocks(const PictureHeader& header, std::string_view bytes, std::size_t pos) {
  const std::size_t end = pos + 2 + big16(bytes, pos + 2);
  const unsigned count = byteAt(bytes, pos + 4);
  std::int64_t blocks = 0;
  for (std::size_t i = 0, at = pos + 5; i < count && at < end; ++i, at += 2) {
    const int id = int(byteAt(bytes, at));
    const auto component = std::find_if(header.jpegComponents.begin(), header.jpegComponents.end(),
                                        [id](const auto& c) { return c.id == id; });
    if (component != header.jpegComponents.end()) blocks += header.jpegBlocks(*component);
  }
  return std::max<std::int64_t>(blocks, 1);
}

}  // namespace

PictureHeader::Outcome PictureHeaderReader::readOn(std::string_view bytes) {
  if (outcome_ != HeaderOutcome::needMore || bytes.empty()) return outcome_;
  // Past its first bytes without a header, a body is judged invalid, not read on.
  const std::string_view start = bytes.substr(0, PictureHeader::kMaxHeaderBytes);
  // Told by the first byte until its signature has been read.
  const auto format = pos_ > 0 ? std::optional(header_.format) : formatOf(byteAt(start, 0));
  if (!format) {
    outcome_ = HeaderOutcome::invalid;
  } else if (*format == PictureHeader::Format::png) {
    outcome_ = readPng(start);
  } else if (*format == PictureHeader::Format::jpeg) {
    outcome_ = readJpeg(start);
  } else {
    outcome_ = readGif(start);
  }
  if (outcome_ == HeaderOutcome::needMore && bytes.size() > start.size()) outcome_ = HeaderOutcome::invalid;
  return outcome_;
}

PictureHeader::Outcome PictureHeaderReader::readWhole(std::string_view file) {
  if (readOn(file) != HeaderOutcome::header) return outcome_;
  switch (header_.format) {
    case PictureHeader::Format::png:
      readPngRest(file);
      break;
    case PictureHeader::Format::jpeg:
      readJpegRest(file);
      break;
    case PictureHeader::Format::gif:
      readGifRest(file);
      break;
  }
  return outcome_;
}

PictureHeader::Outcome PictureHeaderReader::readPng(std::string_view bytes) {
  // Signature, then IHDR: length 13, type, 13 bytes of data, CRC.
  if (const auto signature = matchSignature(bytes, kPngSignature); signature != HeaderOutcome::header) return signature;
  if (bytes.size() >= 16 && (big32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR")) return HeaderOutcome::invalid;
  if (bytes.size() < 33) return HeaderOutcome::needMore;
  PictureHeader& header = header_;
  header.format = PictureHeader::Format::png;
  header.width = big32(bytes, 16);
  header.height = big32(bytes, 20);
  header.pngBitDepth = int(byteAt(bytes, 24));
  header.pngColorType = int(byteAt(bytes, 25));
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
  pos_ = 33;
  return HeaderOutcome::header;
}

void PictureHeaderReader::readPngRest(std::string_view file) {
  // Every chunk but the image data is read whole into memory, at the length it
  // declares (even past the file's end); text and profiles are inflated and
  // kept. Before and after the image data: Qt reads both.
  std::vector<std::string_view> imageData;
  std::size_t pos = pos_;
  while (pos + 8 <= file.size() && header_.metadataBytes <= kMaxInflatedCount) {
    const std::uint32_t length = big32(file, pos);
    const std::string_view type = file.substr(pos + 4, 4);
    if (type == "IEND") break;
    const std::string_view data = file.substr(pos + 8, length);
    if (type == "IDAT") {
      header_.pngImageDataBytes += static_cast<std::int64_t>(data.size());
      imageData.push_back(data);
    } else {
      header_.metadataBytes += length;
    }
    if (length > file.size() - pos - 8) break;
    if (type != "IDAT") header_.metadataBytes += pngChunkMetadata(type, data, kMaxInflatedCount);
    pos += std::size_t(12) + length;
  }
  // Inflated as far as libpng would go, and a little further: not at all
  // when the rows alone refuse the file, or the data cannot hold them.
  const std::int64_t rows = header_.pngRawBytes();
  if (rows <= PictureHeader::kMaxPngRawBytes && !header_.cutShort()) {
    header_.pngInflatedBytes = PictureImageData::inflatedBytes(imageData, rows + PictureHeader::kMaxPngExcessBytes);
  }
}

PictureHeader::Outcome PictureHeaderReader::readJpeg(std::string_view bytes) {
  if (pos_ == 0) {
    if (const auto signature = matchSignature(bytes, "\xFF\xD8\xFF"); signature != HeaderOutcome::header) {
      return signature;
    }
    header_.format = PictureHeader::Format::jpeg;
    pos_ = 2;
  }
  PictureHeader& header = header_;
  while (true) {
    if (pos_ + 2 > bytes.size()) return HeaderOutcome::needMore;
    if (byteAt(bytes, pos_) != 0xFF) return HeaderOutcome::invalid;
    const unsigned marker = byteAt(bytes, pos_ + 1);
    if (marker == 0xFF) {  // fill byte
      ++pos_;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
      pos_ += 2;
      continue;
    }
    if (marker == 0xD9) return HeaderOutcome::invalid;  // the end, and no scan
    if (pos_ + 4 > bytes.size()) return HeaderOutcome::needMore;
    const std::size_t length = big16(bytes, pos_ + 2);
    if (length < 2) return HeaderOutcome::invalid;
    const bool needsBody = isStartOfFrame(marker) || marker == 0xDA;
    if (needsBody && pos_ + 2 + length > bytes.size()) return HeaderOutcome::needMore;
    if (isStartOfFrame(marker)) {
      if (!header.jpegComponents.empty() || length < 8) return HeaderOutcome::invalid;
      const unsigned count = byteAt(bytes, pos_ + 9);
      if (count < 1 || count > 4 || length != 8 + 3 * count) return HeaderOutcome::invalid;
      header.height = big16(bytes, pos_ + 5);
      header.width = big16(bytes, pos_ + 7);
      // A height of 0 waits for a DNL marker, which libjpeg does not read.
      if (header.width == 0 || header.height == 0) return HeaderOutcome::invalid;
      for (unsigned i = 0; i < count; ++i) {
        const unsigned factors = byteAt(bytes, pos_ + 11 + 3 * i);
        const PictureHeader::JpegComponent component{int(byteAt(bytes, pos_ + 10 + 3 * i)), int(factors >> 4),
                                                     int(factors & 0x0F)};
        if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1 || component.vertical > 4) {
          return HeaderOutcome::invalid;
        }
        header.jpegComponents.push_back(component);
      }
      jpegSequential_ = marker == 0xC0 || marker == 0xC1;
    } else if (marker == 0xDA) {
      if (header.jpegComponents.empty() || length < 3) return HeaderOutcome::invalid;
      // libjpeg buffers the whole picture unless this first scan holds every component.
      header.jpegStreamed = jpegSequential_ && byteAt(bytes, pos_ + 4) == header.jpegComponents.size();
      header.jpegScanBlocks = scanBlocks(header, bytes, pos_);
      pos_ += 2 + length;  // the first scan's data
      return HeaderOutcome::header;
    } else if (isSavedMarker(marker)) {
      header.metadataBytes += static_cast<std::int64_t>(length);  // EXIF and XMP, ICC, comments: Qt keeps them
    }
    pos_ += 2 + length;
  }
}

// The markers after the first scan's header: the later scans, and the EXIF,
// ICC and comment markers between them and after the last, which libjpeg
// keeps too (Qt reads only those before the first scan). Scan data holds no
// marker (a 0xFF in it is followed by 0 or a restart marker).
void PictureHeaderReader::readJpegRest(std::string_view file) {
  std::size_t pos = pos_;
  while (true) {
    pos = file.find('\xFF', pos);
    if (pos == std::string_view::npos || pos + 1 >= file.size()) return;
    const unsigned marker = byteAt(file, pos + 1);
    if (marker == 0x00 || marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += marker == 0xFF ? 1 : 2;
      continue;
    }
    if (marker == 0xD9 || pos + 4 > file.size()) return;
    const std::size_t length = big16(file, pos + 2);
    if (isSavedMarker(marker)) header_.jpegLateMarkerBytes += static_cast<std::int64_t>(length);
    if (marker == 0xDA && length >= 3 && pos + 2 + length <= file.size()) {
      header_.jpegScanBlocks += scanBlocks(header_, file, pos);
    }
    pos += 2 + std::max<std::size_t>(length, 2);
  }
}

PictureHeader::Outcome PictureHeaderReader::readGif(std::string_view bytes) {
  if (pos_ == 0) {
    const auto signature87 = matchSignature(bytes, "GIF87a");
    const auto signature = signature87 != HeaderOutcome::invalid ? signature87 : matchSignature(bytes, "GIF89a");
    if (signature != HeaderOutcome::header) return signature;
    if (bytes.size() < 13) return HeaderOutcome::needMore;
    header_.format = PictureHeader::Format::gif;
    // The screen, until the first frame says whether it is believed.
    header_.width = little16(bytes, 6);
    header_.height = little16(bytes, 8);
    const unsigned flags = byteAt(bytes, 10);
    pos_ = 13 + ((flags & 0x80) != 0 ? 3 * (std::size_t(2) << (flags & 7)) : 0);
  }
  while (true) {
    if (gifInExtension_) {  // sub-blocks up to an empty one
      if (pos_ >= bytes.size()) return HeaderOutcome::needMore;
      const std::size_t size = byteAt(bytes, pos_);
      pos_ += 1 + size;
      gifInExtension_ = size != 0;
      continue;
    }
    if (pos_ >= bytes.size()) return HeaderOutcome::needMore;
    const unsigned introducer = byteAt(bytes, pos_);
    if (introducer == 0x21) {  // an extension: a label, then sub-blocks
      pos_ += 2;
      gifInExtension_ = true;
      continue;
    }
    if (introducer != 0x2C) return HeaderOutcome::invalid;  // the trailer, or a block Qt refuses
    if (pos_ + 10 > bytes.size()) return HeaderOutcome::needMore;
    PictureHeader& header = header_;
    std::int64_t screenWidth = header.width;
    std::int64_t screenHeight = header.height;
    header.gifFrameLeft = little16(bytes, pos_ + 1);
    header.gifFrameTop = little16(bytes, pos_ + 3);
    header.gifFrameWidth = little16(bytes, pos_ + 5);
    header.gifFrameHeight = little16(bytes, pos_ + 7);
    // As Qt's reader does: a screen far larger than the first frame is not
    // believed, and one of no size takes the frame's.
    if (screenWidth / 10 > std::max<std::int64_t>(header.gifFrameWidth, 16384)) screenWidth = 0;
    if (screenHeight / 10 > std::max<std::int64_t>(header.gifFrameHeight, 16384)) screenHeight = 0;
    header.width = screenWidth > 0 ? screenWidth : header.gifFrameLeft + header.gifFrameWidth;
    header.height = screenHeight > 0 ? screenHeight : header.gifFrameTop + header.gifFrameHeight;
    pos_ += 10;  // the frame's local colour table, if any, then its data
    return header.width > 0 && header.height > 0 ? HeaderOutcome::header : HeaderOutcome::invalid;
  }
}

void PictureHeaderReader::readGifRest(std::string_view file) {
  const unsigned flags = byteAt(file, pos_ - 1);
  const std::size_t data = pos_ + ((flags & 0x80) != 0 ? 3 * (std::size_t(2) << (flags & 7)) : 0);
  if (data >= file.size()) return;
  header_.gifFramePixels = PictureImageData::gifPixels(
      file.substr(data), header_.gifFrameWidth * header_.gifFrameHeight + PictureHeader::kMaxGifExcessPixels);
}

}  // namespace wrenlight
