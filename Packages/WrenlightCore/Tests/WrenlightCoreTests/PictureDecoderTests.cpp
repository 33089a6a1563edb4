#include "WrenlightCore/PictureDecoder.hpp"

#include "Platform/Testing/QtTestSupport.hpp"
#include "WrenlightCore/Testing/PictureFiles.hpp"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace wrenlight {
namespace {

using Outcome = PictureDecoder::Outcome;
using testing::encoded;

const QSize kBound{36, 36};

// Cheap to make at camera sizes: one byte (or bit) a pixel.
QByteArray blank(QSize size, const char* format, QImage::Format pixels = QImage::Format_Grayscale8,
                 bool progressive = false) {
  QImage image(size, pixels);
  image.fill(0);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setProgressiveScanWrite(progressive);
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return bytes;
}

// The bytes up to (not including) the first start of scan: a JPEG's whole header.
QByteArray beforeFirstScan(const QByteArray& jpeg) { return jpeg.left(jpeg.indexOf("\xFF\xDA")); }

struct Case {
  const char* name;
  QByteArray bytes;
  Outcome outcome;
  QSize size;  // of the decoded image
};

TEST(PictureDecoder, headerDecidesWhetherAndHowLargeAPictureIsDecoded) {
  platform::testing::ensureApplication();
  const QByteArray png = blank({20, 10}, "png");
  const QByteArray gif = testing::gif({300, 200});
  const QByteArray colourPng = encoded(testing::noise({2000, 1500}), "png");
  const Case cases[] = {
      {"small picture as it is", png, Outcome::decoded, {20, 10}},
      {"wide picture fits keeping its aspect", blank({400, 100}, "png"), Outcome::decoded, {36, 9}},
      {"GIF", gif, Outcome::decoded, {36, 24}},
      // 48 MB at full size, 750 KB at the eighth libjpeg decodes it at.
      {"camera-sized baseline JPEG", blank({4000, 3000}, "jpeg"), Outcome::decoded, {36, 27}},
      {"progressive JPEG keeps every coefficient at full size",
       blank({4000, 3000}, "jpeg", QImage::Format_Grayscale8, true),
       Outcome::tooLarge,
       {}},
      // Sequential, yet its first scan holds only the luma: every coefficient is kept.
      {"baseline JPEG with one scan per channel",
       testing::jpegOneScanPerChannel({2000, 1500}, true),
       Outcome::tooLarge,
       {}},
      {"small JPEG with one scan per channel",
       testing::jpegOneScanPerChannel({400, 300}, true),
       Outcome::decoded,
       {36, 27}},
      // 8-bit colour is scaled row by row while read; grey and palette are decoded whole, then converted.
      {"8-bit colour PNG of 3 megapixels", colourPng, Outcome::decoded, {36, 27}},
      {"grey PNG of 1.5 megapixels", blank({1500, 1000}, "png"), Outcome::decoded, {36, 24}},
      {"grey PNG of 3 megapixels", blank({2000, 1500}, "png"), Outcome::tooLarge, {}},
      {"1-bit PNG just inside the bound", blank({1700, 1700}, "png", QImage::Format_Mono), Outcome::decoded, {36, 36}},
      {"1-bit PNG one column past the bound (PNG of 2049 x 2048)",
       blank({2049, 2048}, "png", QImage::Format_Mono),
       Outcome::tooLarge,
       {}},
      // 8 bytes a pixel, and as much again for the premultiplied copy scaling makes.
      {"16-bit PNG within the bound", testing::png16({500, 500}), Outcome::decoded, {36, 36}},
      {"16-bit PNG of 2048 x 2048", testing::png16({2048, 2048}), Outcome::tooLarge, {}},
      {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"/>", Outcome::notAPicture, {}},
      {"compressed SVG", testing::svgz({16, 16}, 1 << 20), Outcome::notAPicture, {}},
      {"ICO whose 16 x 16 entry holds a large PNG",
       testing::icoHolding(blank({2100, 2100}, "png", QImage::Format_Mono)),
       Outcome::notAPicture,
       {}},
      {"HTML error page", "<html><body>Not Found</body></html>", Outcome::notAPicture, {}},
      {"PNG cut off after its header", png.left(40), Outcome::notAPicture, {}},
      {"PNG cut off inside its signature", png.left(5), Outcome::notAPicture, {}},
      {"JPEG cut off before its first scan", beforeFirstScan(blank({64, 64}, "jpeg")), Outcome::notAPicture, {}},
      {"GIF cut off before its picture", gif.left(20), Outcome::notAPicture, {}},
      {"nothing", QByteArray(), Outcome::notAPicture, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = PictureDecoder::decode(c.bytes, kBound);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.image.isNull() ? QSize() : result.image.size(), c.size);
  }
}

// A download is judged from its first bytes: refused as soon as they tell, read
// on only while they are a valid start.
TEST(PictureDecoder, firstBytesRefuseABodyBeforeTheRestArrives) {
  platform::testing::ensureApplication();
  const QByteArray jpeg = blank({64, 64}, "jpeg");
  const QByteArray oneScanPerChannel = testing::jpegOneScanPerChannel({2000, 1500}, true);
  const QByteArray png16 = testing::png16({2048, 2048});
  struct Start {
    const char* name;
    QByteArray bytes;
    std::optional<Outcome> verdict;
  };
  const Start starts[] = {
      {"nothing yet", QByteArray(), std::nullopt},
      {"JPEG signature", jpeg.left(3), std::nullopt},
      {"JPEG before its first scan", beforeFirstScan(jpeg), std::nullopt},
      {"JPEG with its first scan's header", jpeg.left(beforeFirstScan(jpeg).size() + 14), Outcome::decoded},
      {"one scan per channel, first scan's header",
       oneScanPerChannel.left(beforeFirstScan(oneScanPerChannel).size() + 10), Outcome::tooLarge},
      {"PNG signature", png16.left(8), std::nullopt},
      {"16-bit PNG's header", png16.left(33), Outcome::tooLarge},
      // 8-bit colour costs a few rows, but inflating and reading them all takes minutes.
      {"8-bit colour PNG of 200000 x 1000000, its header",
       testing::pngWithImageData({200000, 1000000}, 8, 2, {}).left(33), Outcome::tooLarge},
      {"GIF frame of 65535 x 65535 on a 16 x 16 screen, its descriptor",
       testing::gifWithPixels({16, 16}, {0, 0, 65535, 65535}, 1).left(29), Outcome::tooLarge},
      {"HTML", "<html>", Outcome::notAPicture},
      {"compressed SVG", testing::svgz({16, 16}, 1024).left(4), Outcome::notAPicture},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(PictureDecoder::screen(s.bytes, kBound), s.verdict);
  }
}

// Files whose header is modest but whose decoding would take minutes: what the
// image data expands to is counted against what the header declares, and
// the work against a bound, before any reader is made.
TEST(PictureDecoder, decodingThatWouldTakeTooLongIsRefusedUnread) {
  platform::testing::ensureApplication();
  // A 36 x 36 RGB PNG's rows: 36 of a filter byte and 108 bytes.
  constexpr qint64 kRows = 36 * 109;
  const auto png36 = [](qint64 inflated) {
    return testing::pngWithImageData({36, 36}, 8, 2, testing::deflatedZeros(inflated));
  };
  const Case cases[] = {
      {"PNG whose image data is its rows", png36(kRows), Outcome::decoded, {36, 36}},
      {"PNG whose image data inflates 512 KiB past its rows", png36(kRows + 512 * 1024), Outcome::decoded, {36, 36}},
      // libpng inflates all of it, a kilobyte at a time, to find the stream's end.
      {"PNG whose image data inflates 16 MiB past its rows", png36(16 << 20), Outcome::tooLarge, {}},
      {"8-bit RGBA PNG of 4000 x 4000 (64 MB of rows)",
       testing::pngWithImageData({4000, 4000}, 8, 6, testing::deflatedZeros(4000LL * 16001)),
       Outcome::decoded,
       {36, 36}},
      {"8-bit RGB PNG of 6000 x 4000 (72 MB of rows)",
       testing::pngWithImageData({6000, 4000}, 8, 2, testing::deflatedZeros(4000LL * 18001)),
       Outcome::tooLarge,
       {}},
      {"8-bit RGB PNG of 200000 x 1000000",
       testing::pngWithImageData({200000, 1000000}, 8, 2, testing::deflatedZeros(1 << 20)),
       Outcome::tooLarge,
       {}},
      // Deflate makes at most 1032 bytes of a byte: the rest of the rows is missing.
      {"PNG whose image data cannot hold its rows",
       testing::pngWithImageData({4000, 3000}, 8, 2, testing::deflatedZeros(1 << 20).left(1000)),
       Outcome::notAPicture,
       {}},
      {"GIF frame that is its screen",
       testing::gifWithPixels({16, 16}, {0, 0, 16, 16}, 256),
       Outcome::decoded,
       {16, 16}},
      {"GIF frame at the screen's far corner",
       testing::gifWithPixels({16, 16}, {8, 8, 8, 8}, 64),
       Outcome::decoded,
       {16, 16}},
      // Qt's reader goes through every pixel of the frame, those off the screen too.
      {"GIF frame of 65535 x 65535 on a 16 x 16 screen",
       testing::gifWithPixels({16, 16}, {0, 0, 65535, 65535}, 1 << 20),
       Outcome::tooLarge,
       {}},
      {"GIF frame one column past its screen",
       testing::gifWithPixels({16, 16}, {1, 0, 16, 16}, 256),
       Outcome::tooLarge,
       {}},
      // ...and every code's pixels, past the frame's last.
      {"GIF frame of 16 x 16 whose data makes 64 M pixels",
       testing::gifWithPixels({16, 16}, {0, 0, 16, 16}, 64 << 20),
       Outcome::tooLarge,
       {}},
      // libjpeg goes through every block of a scan's channels, even a scan of no data.
      {"progressive JPEG at the memory bound with its ten scans",
       testing::jpegWithEmptyScans({2603, 1952}, false, false, 0),
       Outcome::decoded,
       {36, 26}},
      {"progressive JPEG of 2603 x 1952 and 600 empty scans",
       testing::jpegWithEmptyScans({2603, 1952}, false, false, 600),
       Outcome::tooLarge,
       {}},
      {"grey progressive JPEG of 2603 x 1952 and 500 empty DC scans",
       testing::jpegWithEmptyScans({2603, 1952}, true, true, 500),
       Outcome::tooLarge,
       {}},
      {"progressive JPEG of 64 x 64 and 20,000 empty scans",
       testing::jpegWithEmptyScans({64, 64}, false, true, 20'000),
       Outcome::decoded,
       {36, 36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = PictureDecoder::decode(c.bytes, kBound);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.image.isNull() ? QSize() : result.image.size(), c.size);
  }
}

// A body arrives in pieces, and the screen is called with all of it each
// time: it goes on from where it stopped, never reading a byte twice.
TEST(PictureDecoder, bodyScreenGoesOnFromWhereItStopped) {
  using Verdict = platform::HttpRequest::BodyVerdict;
  // 600 KiB of comments before the picture, in one-byte sub-blocks.
  const QByteArray comments = testing::gifOfExtensionsOnly({16, 16}, 600 * 1024);
  const QByteArray picture = testing::gifWithPixels({16, 16}, {0, 0, 16, 16}, 256);
  QByteArray body = comments + picture.mid(19);  // the frame, after the picture's header and colours
  const auto screen = PictureDecoder::bodyScreen(kBound);
  qsizetype given = 0;
  for (; given + 4096 < comments.size(); given += 4096) {
    ASSERT_EQ(screen(QByteArrayView(body).first(given)), Verdict::needMore) << given;
  }
  // What it has read is not read again: spoiled, it changes nothing.
  body.replace(0, given, QByteArray(given, 'x'));
  EXPECT_EQ(screen(QByteArrayView(body)), Verdict::accept);
}

// No header within a body's first MiB: refused there, not read on to the download cap.
TEST(PictureDecoder, bodyWithoutAHeaderInItsFirstMebibyteIsNoPicture) {
  platform::testing::ensureApplication();
  constexpr qsizetype kFirst = 1024 * 1024;
  const QByteArray jpeg = blank({64, 64}, "jpeg");
  // An APP4 segment (no metadata Qt keeps) of its largest size, again and again.
  const QByteArray app4 = QByteArray("\xFF\xE4\xFF\xFF", 4) + QByteArray(65533, 'a');
  const auto jpegAfter = [&](const QByteArray& before) { return jpeg.left(2) + before + jpeg.mid(2); };
  struct Body {
    const char* name;
    QByteArray bytes;
    Outcome outcome;
  };
  const Body bodies[] = {
      {"GIF of comment extensions", testing::gifOfExtensionsOnly({16, 16}, 2 * kFirst), Outcome::notAPicture},
      {"JPEG of fill bytes", QByteArray("\xFF\xD8") + QByteArray(kFirst, '\xFF'), Outcome::notAPicture},
      {"JPEG of restart markers", QByteArray("\xFF\xD8") + QByteArray("\xFF\xD0").repeated(kFirst / 2),
       Outcome::notAPicture},
      {"JPEG whose header ends past its first MiB", jpegAfter(app4.repeated(16)), Outcome::notAPicture},
      {"JPEG whose header ends within its first MiB", jpegAfter(app4.repeated(15)), Outcome::decoded},
  };
  for (const Body& b : bodies) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(PictureDecoder::screen(b.bytes.left(kFirst + 1), kBound),
              b.outcome == Outcome::decoded ? std::optional(Outcome::decoded) : std::optional(Outcome::notAPicture));
    EXPECT_EQ(PictureDecoder::decode(b.bytes, kBound).outcome, b.outcome);
  }
}

// A decode bounded from outside (readOn): while it holds, the reader gets the
// whole file and the image is the plain decode's; once it no longer holds,
// the reader meets the file's end there, and a file cut short is no picture
// or a picture with its rest left blank, never another size.
TEST(PictureDecoder, readerMeetsTheFilesEndOnceReadingOnNoLongerHolds) {
  platform::testing::ensureApplication();
  // Large enough to be read in pieces.
  const QByteArray files[] = {encoded(testing::noise({300, 200}), "png"), encoded(testing::noise({300, 200}), "jpeg")};
  for (const QByteArray& file : files) {
    SCOPED_TRACE(file.left(4).toHex().toStdString());
    const auto plain = PictureDecoder::decode(file, kBound);
    ASSERT_EQ(plain.outcome, Outcome::decoded);
    int reads = 0;
    const auto whole = PictureDecoder::decode(file, kBound, [&] { return ++reads > 0; });
    EXPECT_EQ(whole.image, plain.image);
    EXPECT_GT(reads, 0);
    reads = 0;
    const auto cut = PictureDecoder::decode(file, kBound, [&] { return ++reads <= 1; });
    EXPECT_GT(reads, 1) << "read in one piece";
    if (cut.outcome == Outcome::decoded) {
      EXPECT_EQ(cut.image.size(), plain.image.size());
    } else {
      EXPECT_EQ(cut.outcome, Outcome::notAPicture);
    }
    EXPECT_EQ(PictureDecoder::decode(file, kBound, [] { return false; }).outcome, Outcome::notAPicture);
  }
}

}  // namespace
}  // namespace wrenlight
