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
      {"HTML", "<html>", Outcome::notAPicture},
      {"compressed SVG", testing::svgz({16, 16}, 1024).left(4), Outcome::notAPicture},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(PictureDecoder::screen(s.bytes, kBound), s.verdict);
  }
}

}  // namespace
}  // namespace wrenlight
