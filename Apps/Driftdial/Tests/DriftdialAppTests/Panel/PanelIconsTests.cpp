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
  const auto play = PanelIcons::Icon::play;
  const QColor black(Qt::black);
  const QIcon first = PanelIcons::symbolic(play, black);
  const QIcon again = PanelIcons::symbolic(play, QColor(0, 0, 0));
  EXPECT_EQ(again.cacheKey(), first.cacheKey());
  EXPECT_EQ(again.pixmap(16).cacheKey(), first.pixmap(16).cacheKey());
  EXPECT_EQ(again.pixmap(QSize(16, 16), 2.0).cacheKey(), first.pixmap(QSize(16, 16), 2.0).cacheKey());

  // Another colour, name or size is an icon of its own, drawn in its colour.
  const QIcon pink = PanelIcons::symbolic(play, QColor(0xff, 0x2d, 0x55));
  EXPECT_NE(pink.cacheKey(), first.cacheKey());
  EXPECT_NE(PanelIcons::symbolic(PanelIcons::Icon::pause, black).cacheKey(), first.cacheKey());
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

// On a desktop with no icon theme at all (a bare X session, a minimal
// system), every button of the panel still has its picture: the bundled one
// of its name, drawn in the colour asked for. (Before, the speakers, the seek
// buttons and play/pause fell back to pictures that were not bundled, and
// were blank.)
TEST(PanelIconsTest, everyPanelIconIsDrawnWithNoIconThemeAtAll) {
  if (!testing::ensureWidgetApplication()) GTEST_SKIP() << "needs a widget application of its own (run through ctest)";
  QIcon::setThemeSearchPaths({});
  QIcon::setFallbackSearchPaths({});
  QIcon::setFallbackThemeName(QStringLiteral("driftdial-no-such-theme"));
  QIcon::setThemeName(QStringLiteral("driftdial-no-such-theme"));
  const QColor pink(0xff, 0x2d, 0x55);
  for (std::size_t index = 0; index < PanelIcons::kIconNames.size(); ++index) {
    const auto icon = static_cast<PanelIcons::Icon>(index);
    SCOPED_TRACE(PanelIcons::name(icon).toStdString());
    ASSERT_TRUE(QIcon::fromTheme(PanelIcons::name(icon)).isNull()) << "a theme answered";
    const QImage drawn = PanelIcons::symbolic(icon, pink).pixmap(16).toImage();
    if (drawn.isNull()) {
      ADD_FAILURE() << "no picture";
      continue;
    }
    int inked = 0;
    bool pinkPixel = false;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        const QColor pixel = drawn.pixelColor(x, y);
        inked += pixel.alpha() > 0;
        pinkPixel = pinkPixel || (pixel.alpha() == 255 && pixel.rgb() == pink.rgb());
      }
    }
    EXPECT_GE(inked, 16) << "hardly a picture";
    EXPECT_TRUE(pinkPixel);
    EXPECT_FALSE(PanelIcons::symbolic(icon, pink, 24).pixmap(QSize(24, 24), 2.0).isNull());
  }
}

}  // namespace
}  // namespace driftdial
