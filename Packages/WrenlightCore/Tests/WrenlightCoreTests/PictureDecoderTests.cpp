#include "WrenlightCore/PictureDecoder.hpp"

#include "Platform/Testing/QtTestSupport.hpp"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace wrenlight {
namespace {

using Outcome = PictureDecoder::Outcome;

const QSize kBound{36, 36};

// Cheap to make at camera sizes: one byte (or bit) a pixel.
QByteArray encoded(QSize size, const char* format, QImage::Format pixels = QImage::Format_Grayscale8,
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

struct Case {
  const char* name;
  QByteArray bytes;
  Outcome outcome;
  QSize size;  // of the decoded image
};

TEST(PictureDecoder, headerDecidesWhetherAndHowLargeAPictureIsDecoded) {
  platform::testing::ensureApplication();
  const QByteArray png = encoded({20, 10}, "png");
  const Case cases[] = {
      {"small picture as it is", png, Outcome::decoded, {20, 10}},
      {"wide picture fits keeping its aspect", encoded({400, 100}, "png"), Outcome::decoded, {36, 9}},
      // 48 MB at full size, 750 KB at the eighth libjpeg decodes it at.
      {"camera-sized baseline JPEG", encoded({4000, 3000}, "jpeg"), Outcome::decoded, {36, 27}},
      {"progressive JPEG keeps every coefficient at full size",
       encoded({4000, 3000}, "jpeg", QImage::Format_Grayscale8, true),
       Outcome::tooLarge,
       {}},
      {"PNG of exactly the bound (2048 x 2048 x 4 bytes)",
       encoded({2048, 2048}, "png", QImage::Format_Mono),
       Outcome::decoded,
       {36, 36}},
      {"PNG one column past the bound", encoded({2049, 2048}, "png", QImage::Format_Mono), Outcome::tooLarge, {}},
      {"HTML error page", "<html><body>Not Found</body></html>", Outcome::notAPicture, {}},
      {"PNG cut off after its header", png.left(40), Outcome::notAPicture, {}},
      {"nothing", QByteArray(), Outcome::notAPicture, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = PictureDecoder::decode(c.bytes, kBound);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.image.isNull() ? QSize() : result.image.size(), c.size);
  }
}

}  // namespace
}  // namespace wrenlight
