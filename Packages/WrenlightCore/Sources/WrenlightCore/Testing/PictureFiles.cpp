#include "WrenlightCore/Testing/PictureFiles.hpp"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>

#include <zlib.h>

// jpeglib.h needs FILE declared first.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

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

QByteArray jpegOneScanPerChannel(QSize size, bool flat, int quality) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = JDIMENSION(size.width());
  info.image_height = JDIMENSION(size.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // Full-resolution chroma, as cameras' "fine" files have it.
  for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  // Sequential (not progressive), but each scan holds one component.
  std::array<jpeg_scan_info, 3> scans{};
  for (int c = 0; c < 3; ++c) {
    scans[std::size_t(c)].comps_in_scan = 1;
    scans[std::size_t(c)].component_index[0] = c;
    scans[std::size_t(c)].Ss = 0;
    scans[std::size_t(c)].Se = 63;
  }
  info.scan_info = scans.data();
  info.num_scans = 3;
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(std::size_t(size.width()) * 3, 0x80);
  QRandomGenerator random(7);
  while (info.next_scanline < info.image_height) {
    if (!flat) {
      for (auto& value : row) value = static_cast<unsigned char>(random.bounded(256));
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(outSize));
  std::free(out);
  return bytes;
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

}  // namespace wrenlight::testing
