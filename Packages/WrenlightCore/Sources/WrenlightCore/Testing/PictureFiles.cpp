#include "WrenlightCore/Testing/PictureFiles.hpp"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>

#include <zlib.h>

// jpeglib.h needs FILE declared first.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <vector>

namespace wrenlight::testing {
namespace {

void appendLittle16(QByteArray& bytes, int value) {
  bytes.append(char(value & 0xFF));
  bytes.append(char((value >> 8) & 0xFF));
}

void appendLittle32(QByteArray& bytes, quint32 value) {
  appendLittle16(bytes, int(value & 0xFFFF));
  appendLittle16(bytes, int(value >> 16));
}

void appendBig32(QByteArray& bytes, quint32 value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.append(char((value >> shift) & 0xFF));
}

QByteArray pngChunk(const char* type, const QByteArray& data) {
  QByteArray chunk;
  appendBig32(chunk, quint32(data.size()));
  const QByteArray typed = QByteArray(type, 4) + data;
  chunk += typed;
  appendBig32(chunk, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
  return chunk;
}

// GIF image data: LZW codes, least significant bit first, in sub-blocks of up to 255 bytes.
class LzwWriter {
 public:
  void put(int code, int size) {
    bits_ |= quint64(code) << count_;
    count_ += size;
    while (count_ >= 8) {
      packed_.append(char(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  QByteArray subBlocks() {
    if (count_ > 0) packed_.append(char(bits_ & 0xFF));
    count_ = 0;
    QByteArray blocks;
    for (qsizetype at = 0; at < packed_.size(); at += 255) {
      const QByteArray block = packed_.mid(at, 255);
      blocks.append(char(block.size()));
      blocks += block;
    }
    blocks.append(char(0));
    return blocks;
  }

 private:
  QByteArray packed_;
  quint64 bits_ = 0;
  int count_ = 0;
};

}  // namespace

QByteArray encoded(const QImage& image, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.write(image);
  return bytes;
}

QImage noise(QSize size, quint32 seed) {
  QImage image(size, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    random.fillRange(line, size.width());
    for (int x = 0; x < size.width(); ++x) line[x] |= 0xFF000000u;
  }
  return image;
}

// Baseline-compresses a picture of `components` (1 or 3) channels, mid-grey unless `nextRow`
// changes a row before it is written; `configure` adjusts the compressor after its defaults, and
// what it points the compressor at must outlive this call.
template <typename Configure, typename NextRow>
QByteArray compressedJpeg(QSize size, int components, Configure configure, NextRow nextRow) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = JDIMENSION(size.width());
  info.image_height = JDIMENSION(size.height());
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  configure(info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(std::size_t(size.width()) * std::size_t(components), 0x80);
  while (info.next_scanline < info.image_height) {
    nextRow(row);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(outSize));
  std::free(out);
  return bytes;
}

QByteArray jpegOneScanPerChannel(QSize size, bool flat, int quality) {
  // Sequential (not progressive), but each scan holds one component.
  std::array<jpeg_scan_info, 3> scans{};
  for (int c = 0; c < 3; ++c) {
    scans[std::size_t(c)].comps_in_scan = 1;
    scans[std::size_t(c)].component_index[0] = c;
    scans[std::size_t(c)].Ss = 0;
    scans[std::size_t(c)].Se = 63;
  }
  QRandomGenerator random(7);
  return compressedJpeg(
      size, 3,
      [&](jpeg_compress_struct& info) {
        jpeg_set_quality(&info, quality, TRUE);
        // Full-resolution chroma, as cameras' "fine" files have it.
        for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
        info.scan_info = scans.data();
        info.num_scans = 3;
      },
      [&](std::vector<unsigned char>& row) {
        if (flat) return;
        for (auto& value : row) value = static_cast<unsigned char>(random.bounded(256));
      });
}

QByteArray gif(QSize screen) {
  QByteArray bytes("GIF89a");
  appendLittle16(bytes, screen.width());
  appendLittle16(bytes, screen.height());
  bytes.append("\x80\x00\x00", 3);                               // a global table of two colours
  bytes.append("\xFF\xFF\xFF\x00\x00\x00", 6);                   // white, black
  bytes.append("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);  // a 1 x 1 frame at the corner
  bytes.append("\x02\x02\x44\x01\x00", 5);                       // LZW: clear, colour 0, end
  bytes.append(';');
  return bytes;
}

QByteArray png16(QSize size) {
  QImage image(size, QImage::Format_RGBA64);
  image.fill(QColor(20, 90, 200, 128));
  return encoded(image, "png");
}

QByteArray svgz(QSize size, qint64 inflatedBytes) {
  const QByteArray head = QStringLiteral(
                              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                              "<rect width=\"%1\" height=\"%2\" fill=\"red\"/><!--")
                              .arg(size.width())
                              .arg(size.height())
                              .toUtf8();
  const QByteArray tail = "--></svg>\n";
  z_stream stream{};
  // 31: a gzip wrapper, as an .svgz has.
  deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  QByteArray out;
  std::array<char, 65536> sink{};
  const QByteArray padding(1 << 20, 'x');
  const auto feed = [&](const QByteArray& data, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(sink.data());
      stream.avail_out = uInt(sink.size());
      deflate(&stream, flush);
      out.append(sink.data(), qsizetype(sink.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  for (qint64 written = 0; written < inflatedBytes; written += padding.size()) feed(padding, Z_NO_FLUSH);
  feed(tail, Z_FINISH);
  deflateEnd(&stream);
  return out;
}

QByteArray icoHolding(const QByteArray& png) {
  QByteArray bytes;
  appendLittle16(bytes, 0);  // reserved
  appendLittle16(bytes, 1);  // an icon
  appendLittle16(bytes, 1);  // one picture
  bytes.append(char(16));    // its width and height, as the directory says
  bytes.append(char(16));
  bytes.append(char(0));  // colours
  bytes.append(char(0));
  appendLittle16(bytes, 1);   // planes
  appendLittle16(bytes, 32);  // bits a pixel
  appendLittle32(bytes, quint32(png.size()));
  appendLittle32(bytes, 6 + 16);  // where the picture starts
  return bytes + png;
}

QByteArray deflatedZeros(qint64 bytes) {
  // Whole blocks of a mebibyte each, compressed once and repeated (each refers
  // back one byte at most), so that gigabytes take no longer to make than
  // their compressed size: a zlib header, the blocks, a last empty block and
  // the checksum.
  const auto rawBlocks = [](qint64 count) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(count, 0);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
    stream.avail_in = uInt(zeros.size());
    std::array<char, 65536> sink{};
    QByteArray out;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(sink.data());
      stream.avail_out = uInt(sink.size());
      deflate(&stream, Z_SYNC_FLUSH);  // ends on a byte, the stream left open
      out.append(sink.data(), qsizetype(sink.size() - stream.avail_out));
    } while (stream.avail_out == 0);
    deflateEnd(&stream);
    return out;
  };
  constexpr qint64 kBlock = 1 << 20;
  const QByteArray zeros(kBlock, 0);
  const uLong blockSum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.constData()), kBlock);
  uLong sum = adler32(0, nullptr, 0);
  QByteArray out("\x78\xDA", 2);
  const QByteArray block = rawBlocks(kBlock);
  for (qint64 i = 0; i < bytes / kBlock; ++i) {
    out += block;
    sum = adler32_combine(sum, blockSum, kBlock);
  }
  if (const qint64 rest = bytes % kBlock; rest > 0) {
    out += rawBlocks(rest);
    sum = adler32(sum, reinterpret_cast<const Bytef*>(zeros.constData()), uInt(rest));
  }
  out.append("\x03\x00", 2);  // the last block: fixed codes, at once its end
  appendBig32(out, quint32(sum));
  return out;
}

QByteArray pngWithImageData(QSize size, int bitDepth, int colorType, const QByteArray& zlibStream) {
  QByteArray header;
  appendBig32(header, quint32(size.width()));
  appendBig32(header, quint32(size.height()));
  header.append(char(bitDepth));
  header.append(char(colorType));
  header.append("\0\0\0", 3);  // deflate, adaptive filters, not interlaced
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  bytes += pngChunk("IHDR", header);
  // In chunks of 1 MiB, as encoders split it.
  for (qsizetype at = 0; at < zlibStream.size(); at += 1 << 20) bytes += pngChunk("IDAT", zlibStream.mid(at, 1 << 20));
  return bytes + pngChunk("IEND", {});
}

QByteArray gifWithPixels(QSize screen, QRect frame, qint64 pixels) {
  // Two colours: a minimum code size of 2, so codes start at 3 bits.
  constexpr int kClear = 4;
  LzwWriter lzw;
  int size = 3;
  int next = kClear + 2;
  lzw.put(kClear, size);
  lzw.put(0, size);
  qint64 made = 1;
  int length = 1;
  while (made < pixels) {
    if (next < 4096) {
      // The entry about to be defined: the last string and its first pixel
      // again, each one pixel longer than the last.
      lzw.put(next, size);
      made += ++length;
      if (++next == (1 << size) && size < 12) ++size;
    } else {
      lzw.put(4095, 12);  // the table is full: its longest string, again and again
      made += length;
    }
  }
  lzw.put(kClear + 1, size);
  QByteArray bytes("GIF89a");
  appendLittle16(bytes, screen.width());
  appendLittle16(bytes, screen.height());
  bytes.append("\x80\x00\x00", 3);
  bytes.append("\xFF\xFF\xFF\x00\x00\x00", 6);
  bytes.append(char(0x2C));
  appendLittle16(bytes, frame.x());
  appendLittle16(bytes, frame.y());
  appendLittle16(bytes, frame.width());
  appendLittle16(bytes, frame.height());
  bytes.append(char(0));
  bytes.append(char(2));  // minimum code size
  bytes += lzw.subBlocks();
  bytes.append(';');
  return bytes;
}

QByteArray jpegWithEmptyScans(QSize size, bool grey, bool dc, int emptyScans) {
  QByteArray bytes = compressedJpeg(
      size, grey ? 1 : 3, [](jpeg_compress_struct& info) { jpeg_simple_progression(&info); },
      [](std::vector<unsigned char>&) {});
  // A scan header and no entropy-coded data: libjpeg reads it as a scan of zeros.
  const int channels = dc && !grey ? 3 : 1;
  QByteArray scan("\xFF\xDA", 2);
  scan.append(char(0));
  scan.append(char(6 + 2 * channels));
  scan.append(char(channels));
  for (int c = 0; c < channels; ++c) {
    scan.append(char(c + 1));  // libjpeg numbers the channels from 1
    scan.append(char(0));
  }
  scan.append(dc ? QByteArray("\x00\x00\x00", 3) : QByteArray("\x01\x3F\x00", 3));  // spectrum and approximation
  bytes.insert(bytes.size() - 2, scan.repeated(emptyScans));
  return bytes;
}

QByteArray jpegWithEmptyMarkers(QSize size, int markers, bool afterScan) {
  QByteArray bytes = compressedJpeg(
      size, 1, [](jpeg_compress_struct&) {}, [](std::vector<unsigned char>&) {});
  const QByteArray empty = QByteArray("\xFF\xFE\x00\x02", 4).repeated(markers);
  // Before the scan's header, or before the end of the picture after its data.
  bytes.insert(afterScan ? bytes.size() - 2 : bytes.indexOf("\xFF\xDA"), empty);
  return bytes;
}

QByteArray jpegWithRepeatedRefinementScans(QSize size, int repeats) {
  QRandomGenerator random(5);  // noise whose refinements the decoder goes through whole
  QByteArray bytes = compressedJpeg(
      size, 1,
      [](jpeg_compress_struct& info) {
        jpeg_simple_progression(&info);
        info.arith_code = TRUE;
      },
      [&](std::vector<unsigned char>& row) {
        for (auto& value : row) value = static_cast<unsigned char>(random.bounded(256));
      });
  // The last scan refines every AC coefficient (a spectrum from 1, Ah not 0):
  // of noise, nearly all are set, and each costs the decoder a step a scan.
  const qsizetype last = bytes.lastIndexOf("\xFF\xDA");
  const int length = (uchar(bytes[last + 2]) << 8) | uchar(bytes[last + 3]);
  const qsizetype spectrum = last + 2 + length - 3;
  if (bytes[spectrum] == 0 || (uchar(bytes[spectrum + 2]) >> 4) == 0) return {};
  // Its header and the first bytes of its data; the decoder reads on as zeros.
  const QByteArray scan = bytes.mid(last, 2 + length + 6);
  bytes.insert(bytes.size() - 2, scan.repeated(repeats));
  return bytes;
}

QByteArray pngWithEmptyImageDataChunks(QSize size, int emptyChunks) {
  const QByteArray png = encoded(
      [&] {
        QImage grey(size, QImage::Format_Grayscale8);
        grey.fill(0x80);
        return grey;
      }(),
      "png");
  // The chunks go in front of the first image data chunk.
  const qsizetype firstData = png.indexOf("IDAT") - 4;
  return png.left(firstData) + pngChunk("IDAT", {}).repeated(emptyChunks) + png.mid(firstData);
}

QByteArray pngWithWarningChunks(QSize size, int chunks, bool invalidTimes) {
  QImage grey(size, QImage::Format_Grayscale8);
  grey.fill(0x80);
  const QByteArray png = encoded(grey, "png");
  QByteArray chunk;
  if (invalidTimes) {
    chunk = pngChunk("tIME", QByteArray("\x07\xE8\x0D\x01\x00\x00\x00", 7));
  } else {
    chunk = pngChunk("tEXt", QByteArray("a\0b", 3));
    chunk[chunk.size() - 1] = char(chunk[chunk.size() - 1] ^ 0xFF);
  }
  const qsizetype firstData = png.indexOf("IDAT") - 4;
  return png.left(firstData) + chunk.repeated(chunks) + png.mid(firstData);
}

QByteArray gifOfExtensionsOnly(QSize screen, qint64 bytes) {
  QByteArray gif("GIF89a");
  appendLittle16(gif, screen.width());
  appendLittle16(gif, screen.height());
  gif.append("\x00\x00\x00", 3);  // no colour table
  // Comment extensions of one-byte sub-blocks: the most steps a byte.
  const QByteArray comment = QByteArray("\x21\xFE") + QByteArray("\x01x").repeated(64) + QByteArray(1, '\0');
  return gif + comment.repeated(std::max<qint64>(0, (bytes - gif.size()) / comment.size()));
}

}  // namespace wrenlight::testing
