#include <gtest/gtest.h>

#include "Driftdial/Panel/PanelIcons.hpp"
#include "Panel/PanelTestEnvironment.hpp"

namespace driftdial {
namespace {

// The panel asks for its button icons again at every now-playing update. A new
// icon each time would leave its renderings in Qt's pixmap cache under keys
// never asked for again, tens of KiB a channel change: the same (name, colour,
// size) must hand back the same icon, drawn once.
TEST(PanelIconsTest, sameNameAndColourGiveTheSameIconAndItsRenderingsOnce) {
  if (!testing::ensureWidgetApplication()) GTEST_SKIP() << "needs a widget application of its own (run through ctest)";
  const QString play = QStringLiteral("media-playback-start");
  const QColor black(Qt::black);
  const QIcon first = PanelIcons::symbolic(play, black);
  const QIcon again = PanelIcons::symbolic(play, QColor(0, 0, 0));
  EXPECT_EQ(again.cacheKey(), first.cacheKey());
  EXPECT_EQ(again.pixmap(16).cacheKey(), first.pixmap(16).cacheKey());
  EXPECT_EQ(again.pixmap(QSize(16, 16), 2.0).cacheKey(), first.pixmap(QSize(16, 16), 2.0).cacheKey());

  // Another colour, name or size is an icon of its own, drawn in its colour.
  const QIcon pink = PanelIcons::symbolic(play, QColor(0xff, 0x2d, 0x55));
  EXPECT_NE(pink.cacheKey(), first.cacheKey());
  EXPECT_NE(PanelIcons::symbolic(QStringLiteral("media-playback-pause"), black).cacheKey(), first.cacheKey());
  EXPECT_NE(PanelIcons::symbolic(play, black, 24).cacheKey(), first.cacheKey());
  const QImage drawn = pink.pixmap(16).toImage();
  bool pinkPixel = false;
  for (int y = 0; y < drawn.height() && !pinkPixel; ++y) {
    for (int x = 0; x < drawn.width() && !pinkPixel; ++x) {
      const QColor pixel = drawn.pixelColor(x, y);
      pinkPixel = pixel.alpha() == 255 && pixel.rgb() == QColor(0xff, 0x2d, 0x55).rgb();
    }
  }
  EXPECT_TRUE(pinkPixel);
}

}  // namespace
}  // namespace driftdial
