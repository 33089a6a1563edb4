#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QCoroTimer>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>

#include "Driftdial/Cast/CastDeviceRow.hpp"
#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/NowPlaying/MetadataManager.hpp"
#include "Driftdial/NowPlaying/SRMetadataProvider.hpp"
#include "Driftdial/Panel/PanelIcons.hpp"
#include "Driftdial/Panel/PanelWindow.hpp"
#include "DriftdialCore/Library/ChannelList.hpp"
#include "DriftdialCore/Library/EmbeddedChannels.hpp"
#include "NowPlaying/NowPlayingProviderTestSupport.hpp"
#include "TestChannels.hpp"
#include "Panel/PanelTestEnvironment.hpp"
#include "Platform/HotKeys/Testing/X11TestPointer.hpp"
#include "Platform/MediaPlayer/GstMediaPlayer.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "WrenlightCore/RadioImageCache.hpp"

namespace driftdial {
namespace {

// What a tooltip shows: Qt renders a text that looks like markup as rich text.
QString shownText(const QString& toolTip) {
  QTextDocument document;
  if (Qt::mightBeRichText(toolTip))
    document.setHtml(toolTip);
  else
    document.setPlainText(toolTip);
  return document.toPlainText();
}

// How many lines Qt's tooltip window, which the tray icon shows, lays a tooltip out on.
int shownLines(const QString& toolTip) {
  QToolTip::showText(QPoint(0, 0), toolTip);
  int lines = 0;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QStringLiteral("qtooltip_label") && window->isVisible())
      lines = window->height() / window->fontMetrics().lineSpacing();
  }
  QToolTip::hideText();
  return lines;
}

using platform::testing::waitUntil;
using testing::click;
using testing::describe;
using testing::findRow;

// A loopback station playing ten seconds of tone at the test media's bit rate; null when
// the tone could not be made.
std::unique_ptr<platform::testing::LoopbackRadioServer> toneStation() {
  QTemporaryDir folder;
  const std::string mp3 = folder.filePath(QStringLiteral("tone.mp3")).toStdString();
  if (!platform::testing::TestMedia::makeMp3(mp3, 10.0)) return nullptr;
  return std::make_unique<platform::testing::LoopbackRadioServer>(platform::testing::TestMedia::readFile(mp3),
                                                                  platform::testing::TestMedia::kBitRate);
}

class RadioPanelControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!env.widgetsAvailable) GTEST_SKIP() << "needs a widget application of its own (run through ctest)";
  }

  std::vector<std::string> headers() const {
    std::vector<std::string> out;
    for (ChannelListRow* row : panel->rows()) {
      if (row->style() == ChannelListRow::Style::countryHeader) out.push_back(row->identifier.toStdString());
    }
    return out;
  }

  std::vector<std::string> rowsAfter(const std::string& header, std::size_t count) const {
    auto all = describe(panel->rows());
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].find(header) != std::string::npos) {
        return {all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(std::min(all.size(), i + count))};
      }
    }
    return {};
  }

  void type(const QString& text) {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(panel->searchField(), &press);
    }
  }

  testing::PanelEnvironment env;
  std::unique_ptr<AudioPlayer> player;
  std::unique_ptr<RadioPanelController> panel;
};

TEST_F(RadioPanelControllerTest, unsearchedListPutsHomeFirstWithItsLocalsAndCountsForeignLocals) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  panel->rebuildChannelList();

  EXPECT_EQ(headers(), (std::vector<std::string>{"SE", "GB", "DK", "DE", "EE", "GR", "LT", "LV", "NL", "NO", "AT",
                                                 "PL", "BE", "PT", "SI", "IE", "FR", "IS", "CH", "FI", "CZ"}));
  EXPECT_EQ(rowsAfter("Sveriges Radio", 7),
            (std::vector<std::string>{"▾ 🇸🇪 Sveriges Radio  52", "    P1 ☆", "    P2 ☆", "    P3 ☆",
                                      "    Local stations (49)", "    P4 Blekinge ☆", "    P4 Dalarna ☆"}));
  EXPECT_EQ(rowsAfter("NRK", 2), (std::vector<std::string>{"▸ 🇳🇴 NRK  20", "▸ 🇦🇹 ORF  12"}));

  panel->countryHeaderClicked(QStringLiteral("NO"));
  std::size_t nationals = 0;
  const Country& norwayInCatalogue = *std::find_if(env.store.countries().begin(), env.store.countries().end(),
                                                   [](const Country& c) { return c.code == "NO"; });
  for (const Channel& channel : norwayInCatalogue.channels) nationals += channel.category == "national" ? 1 : 0;
  const std::size_t locals = norwayInCatalogue.channels.size() - nationals;
  ASSERT_GT(locals, 0u);
  const auto norway = rowsAfter("NRK", nationals + 3);
  EXPECT_EQ(norway.front(), "▾ 🇳🇴 NRK  20");
  EXPECT_EQ(norway[1], "    NRK P1 ☆");
  EXPECT_EQ(norway[nationals + 1], "    Local stations (" + std::to_string(locals) + ")");
  EXPECT_EQ(norway.back(), "▸ 🇦🇹 ORF  12") << "a foreign country lists no local channel";

  const auto all = describe(panel->rows());
  EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
            (std::vector<std::string>{"    🌙 Sleep timer", "    ⚙️ Settings", "    Quit Driftdial"}));
}

TEST_F(RadioPanelControllerTest, typedSearchListsMatchesUnderOpenHeadersAndOpeningClearsIt) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  panel->togglePopover();
  ASSERT_TRUE(panel->isShown());
  type(QStringLiteral("p1"));
  EXPECT_EQ(headers(), (std::vector<std::string>{"SE", "NO", "DK"}));
  int norwegian = 0;
  for (ChannelListRow* row : panel->rows()) {
    if (row->style() == ChannelListRow::Style::countryHeader) {
      EXPECT_TRUE(row->text().startsWith(QChar(0x25BE)));
    }
    if (row->identifier.startsWith(QStringLiteral("NO|"))) ++norwegian;
  }
  EXPECT_EQ(norwegian, 14);

  panel->togglePopover();
  EXPECT_FALSE(panel->isShown());
  panel->panel()->hide();
  waitUntil([&] { return panel->panel()->msSinceHidden() >= 300; });
  panel->togglePopover();
  ASSERT_TRUE(panel->isShown());
  EXPECT_TRUE(panel->searchField()->text().isEmpty());
  EXPECT_TRUE(panel->searchField()->hasFocus());
  EXPECT_EQ(headers().size(), 21u);
}

// Only the tray icon exists at first: the panel and the cast front end are
// made on the first click, which still opens the full list at once.
TEST_F(RadioPanelControllerTest, panelIsBuiltOnItsFirstShowingAndListsAtOnce) {
  player = env.makePlayer();
  panel = std::make_unique<RadioPanelController>(nullptr, *player, env.panelDependencies());
  panel->start();
  panel->hotkeyTriggered(0);  // hot keys play without a panel
  EXPECT_EQ(player->currentChannel()->id, "se_p1");
  ASSERT_TRUE(waitUntil([&] { return player->player() != nullptr && player->player()->rate() > 0; }));
  EXPECT_EQ(panel->panel(), nullptr);
  EXPECT_EQ(env.castManagerAsked, 0);

  panel->togglePopover();
  ASSERT_TRUE(panel->isShown());
  EXPECT_EQ(env.castManagerAsked, 1);
  EXPECT_EQ(headers().size(), 21u);
  EXPECT_TRUE(findRow(*panel, QStringLiteral("SE|se_p1"))->isPlaying());
  EXPECT_TRUE(panel->nowPlayingBar()->isVisible());
  EXPECT_EQ(shownText(panel->nowPlayingLabel()->toolTip()), QStringLiteral("▶ 🇸🇪 P1"));
  EXPECT_TRUE(env.waitForCastDiscovery()) << "discovery starts with the panel";

  panel->togglePopover();
  panel->panel()->hide();
  waitUntil([&] { return panel->panel()->msSinceHidden() >= 300; });
  panel->togglePopover();
  EXPECT_TRUE(panel->isShown());
  EXPECT_EQ(env.castManagerAsked, 1) << "built once";
  panel->panel()->hide();
}

// P1's logo as the broadcaster's picture host serves it: a small JPEG.
QByteArray p1Logo() {
  QImage logo(60, 60, QImage::Format_RGB32);
  logo.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  logo.save(&buffer, "JPEG");
  return bytes;
}

// The Swedish channels' logos are named only by the broadcaster's channel
// list, which no built-in channel needs for its now playing: the panel loads
// it for them, once however many rows and rebuilds ask, and a row whose icon
// was kept from an earlier start does not wait for it.
TEST_F(RadioPanelControllerTest, swedishRowsGetTheLogosTheirChannelListNamesFromOneLoadOfIt) {
  // The broadcaster's picture host, where the recorded list's logo addresses point.
  platform::testing::FakeHttpServer pictures(QHostAddress(QStringLiteral("127.0.0.2")));
  pictures.setReply("/images/132/p1.jpg", 200, p1Logo(), "image/jpeg");
  for (int page = 1; page <= 3; ++page) {
    QFile recorded(testing::kNowPlayingFixtures + QStringLiteral("sr_channels_page%1.json").arg(page));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QByteArray pictureHost = pictures.url(QString()).toString().toUtf8();
    env.server.setReply(testing::channelsPage(page), 200,
                        recorded.readAll().replace("https://static-cdn.sr.se", pictureHost));
  }
  const std::string api = "http://127.0.0.1:" + std::to_string(env.server.port());
  const QString folder = env.dir.filePath(QStringLiteral("ChannelImages"));
  std::unique_ptr<MetadataManager> metadata;
  std::unique_ptr<wrenlight::RadioImageCache> images;
  // A start of the program: its own provider, icon cache and panel, the icons' folder kept.
  const auto startPanel = [&] {
    metadata = std::make_unique<MetadataManager>(MetadataManager::Providers{
        std::make_shared<SRMetadataProvider>(env.http, MetadataEndpoints{api, api, api}), nullptr, nullptr, nullptr});
    images = std::make_unique<wrenlight::RadioImageCache>(env.http, folder);
    auto deps = env.panelDependencies();
    deps.images = images.get();
    deps.metadata = metadata.get();
    panel = std::make_unique<RadioPanelController>(nullptr, *player, deps);
    panel->start();
    panel->loadPanelIfNeeded();
    panel->rebuildChannelList();
  };
  const auto swedishIcons = [&] {
    int icons = 0;
    for (const ChannelListRow* row : panel->rows()) icons += row->identifier.startsWith(u"SE|") && row->hasIcon();
    return icons;
  };
  const auto p1HasIcon = [&] {
    const ChannelListRow* row = findRow(*panel, QStringLiteral("SE|se_p1"));
    return row != nullptr && row->hasIcon();
  };
  player = env.makePlayer();
  startPanel();
  panel->rebuildChannelList();
  ASSERT_TRUE(waitUntil(p1HasIcon, std::chrono::seconds(30)));
  // Of the built-in Swedish channels the recorded list names P1's logo alone.
  EXPECT_EQ(swedishIcons(), 1);
  EXPECT_EQ(pictures.requestCount("/images/132/p1.jpg"), 1);
  for (int page = 1; page <= 3; ++page) EXPECT_EQ(env.server.requestCount(testing::channelsPage(page)), 1);
  EXPECT_EQ(env.server.requests().size(), 3) << "one load of the list, for every row and rebuild";

  // The next start: the kept icon is shown before the list, held up now, comes.
  panel.reset();
  images.reset();
  env.server.setSlowReplies(true);
  startPanel();
  EXPECT_TRUE(p1HasIcon());
  EXPECT_EQ(pictures.requestCount("/images/132/p1.jpg"), 1);
  // The other rows still ask for it: answered, it ends its one load.
  ASSERT_TRUE(waitUntil([&] { return env.server.requests().size() == 4; }));
  env.server.setSlowReplies(false);
  ASSERT_TRUE(waitUntil([&] { return env.server.requests().size() == 6; }));
  const auto provider = metadata->srProvider();
  EXPECT_EQ(QCoro::waitFor(provider->logoURL(testing::makeChannel("se_p1", "P1"))),
            pictures.url(QStringLiteral("/images/132/p1.jpg")).toString().toStdString());
  panel.reset();
}

// A load of the Swedish channel list that fails (no network yet at login, a
// server error) is no load: the rows go without logos for a pause, in which
// their rebuilds load nothing, and the first want after it loads the list
// again, once for every row, and the logos come. (Before, the failed load
// counted as done: no Swedish logo for the rest of the run.)
TEST_F(RadioPanelControllerTest, swedishLogosComeFromALoadAfterAPauseWhenTheLoadOfTheirListFailed) {
  platform::testing::FakeHttpServer pictures(QHostAddress(QStringLiteral("127.0.0.2")));
  pictures.setReply("/images/132/p1.jpg", 200, p1Logo(), "image/jpeg");
  env.server.setReply(testing::channelsPage(1), 500, "{}");
  const std::string api = "http://127.0.0.1:" + std::to_string(env.server.port());
  auto now = std::chrono::steady_clock::now();
  const auto provider =
      std::make_shared<SRMetadataProvider>(env.http, MetadataEndpoints{api, api, api}, [&now] { return now; });
  MetadataManager metadata(MetadataManager::Providers{provider, nullptr, nullptr, nullptr});
  wrenlight::RadioImageCache images(env.http, env.dir.filePath(QStringLiteral("ChannelImages")));
  auto deps = env.panelDependencies();
  deps.images = &images;
  deps.metadata = &metadata;
  player = env.makePlayer();
  panel = std::make_unique<RadioPanelController>(nullptr, *player, deps);
  panel->start();
  panel->loadPanelIfNeeded();
  panel->rebuildChannelList();
  const auto p1 = testing::makeChannel("se_p1", "P1");
  const auto p1HasIcon = [&] {
    const ChannelListRow* row = findRow(*panel, QStringLiteral("SE|se_p1"));
    return row != nullptr && row->hasIcon();
  };
  // The failed load ends; within the pause neither a logo nor a rebuild loads it again.
  EXPECT_EQ(QCoro::waitFor(provider->logoURL(p1)), std::nullopt);
  EXPECT_EQ(env.server.requests().size(), 1);
  now += std::chrono::seconds(30);
  panel->rebuildChannelList();
  EXPECT_EQ(QCoro::waitFor(provider->logoURL(p1)), std::nullopt);
  EXPECT_EQ(env.server.requests().size(), 1);
  EXPECT_FALSE(p1HasIcon());

  // The list answers now; the first want after the pause loads it, once.
  for (int page = 1; page <= 3; ++page) {
    QFile recorded(testing::kNowPlayingFixtures + QStringLiteral("sr_channels_page%1.json").arg(page));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    env.server.setReply(
        testing::channelsPage(page), 200,
        recorded.readAll().replace("https://static-cdn.sr.se", pictures.url(QString()).toString().toUtf8()));
  }
  now += std::chrono::seconds(31);
  panel->rebuildChannelList();
  panel->rebuildChannelList();
  ASSERT_TRUE(waitUntil(p1HasIcon, std::chrono::seconds(30))) << env.server.requests().size() << " requests";
  EXPECT_EQ(env.server.requestCount(testing::channelsPage(1)), 2);
  for (int page = 2; page <= 3; ++page) EXPECT_EQ(env.server.requestCount(testing::channelsPage(page)), 1);
  EXPECT_EQ(env.server.requests().size(), 4) << "one load again, for every row and rebuild";
  panel.reset();
}

// Timers of the search field and everything inside it (the line control's cursor blink).
int searchFieldTimers(QLineEdit* field) {
  auto* dispatcher = QAbstractEventDispatcher::instance();
  int count = static_cast<int>(dispatcher->registeredTimers(field).size());
  for (QObject* child : field->findChildren<QObject*>())
    count += static_cast<int>(dispatcher->registeredTimers(child).size());
  return count;
}

// A closed panel keeps nothing ticking: closed as the listener closes it, by
// a click elsewhere, its search field's cursor stops blinking.
TEST_F(RadioPanelControllerTest, searchFieldCursorStopsBlinkingWhenAClickElsewhereClosesThePanel) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  platform::X11TestPointer pointer;
  if (!pointer.isConnected()) GTEST_SKIP() << "needs the X display";
  for (int round = 0; round < 2; ++round) {
    panel->togglePopover();
    ASSERT_TRUE(waitUntil([&] { return panel->isShown() && searchFieldTimers(panel->searchField()) > 0; }))
        << "the cursor blinks while the panel is open";
    const QRect frame = panel->panel()->frameGeometry();
    pointer.click(QPoint(frame.left() > 640 ? 10 : 1270, 790));  // our popup holds the grab: it closes
    ASSERT_TRUE(waitUntil([&] { return !panel->isShown(); }));
    EXPECT_TRUE(waitUntil([&] { return searchFieldTimers(panel->searchField()) == 0; })) << "round " << round;
    waitUntil([&] { return panel->panel()->msSinceHidden() >= 300; });
  }
}

TEST_F(RadioPanelControllerTest, starClickAddsAndRemovesTheFavouritesSection) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  panel->rebuildChannelList();
  ChannelListRow* p2 = findRow(*panel, QStringLiteral("SE|se_p2"));
  ASSERT_NE(p2, nullptr);
  p2->resize(320, 24);
  click(p2, p2->starRect().center());
  EXPECT_EQ(env.favorites.favoriteIds(), std::vector<std::string>{"se_p2"});
  const auto rows = describe(panel->rows());
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 4),
            (std::vector<std::string>{"⭐ Favourites", "    P2 ⭐", "", "▾ 🇸🇪 Sveriges Radio  52"}));

  ChannelListRow* favourite = panel->rows()[1];
  favourite->resize(320, 24);
  click(favourite, favourite->starRect().center());
  EXPECT_TRUE(env.favorites.favoriteIds().empty());
  EXPECT_EQ(describe(panel->rows()).front(), "▾ 🇸🇪 Sveriges Radio  52");
}

TEST_F(RadioPanelControllerTest, sleepRowShowsTheRemainingTimeAndTheAlertPicksMinutes) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  struct Case {
    int answer;
    int minutes;
  };
  // A dismissed alert (-1) sets no timer.
  for (const Case& c : {Case{-1, 0}, Case{0, 15}, Case{1, 30}, Case{2, 60}, Case{3, 120}}) {
    env.sleepAnswer = c.answer;
    panel->showSleepMenu();
    EXPECT_EQ(env.sleepTimer.remainingSeconds(), c.minutes * 60) << c.answer;
    EXPECT_EQ(env.sleepTimer.isActive(), c.minutes > 0) << c.answer;
  }
  env.sleepAnswer = 0;
  panel->showSleepMenu();
  for (int i = 0; i < 15 * 60 - 725; ++i) env.ticks->fire();
  panel->rebuildChannelList();
  ChannelListRow* sleepRow = nullptr;
  for (ChannelListRow* row : panel->rows()) {
    if (row->text().contains(QStringLiteral("🌙"))) sleepRow = row;
  }
  ASSERT_NE(sleepRow, nullptr);
  EXPECT_EQ(sleepRow->text(), QStringLiteral("    🌙 12:05"));
  sleepRow->resize(320, 24);
  click(sleepRow, QPoint(40, 12));  // a running timer's row cancels it
  EXPECT_FALSE(env.sleepTimer.isActive());
  EXPECT_EQ(describe(panel->rows())[describe(panel->rows()).size() - 3], "    🌙 Sleep timer");
}

// Opened by mistake, the alert goes away by Escape or its close button, choosing nothing.
TEST_F(RadioPanelControllerTest, sleepAlertIsDismissedByEscapeOrItsCloseButton) {
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "close button");
    bool dismissed = false;
    QTimer::singleShot(0, [&] {
      QWidget* alert = QApplication::activeModalWidget();
      if (alert == nullptr) return;
      if (escape) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(alert, &press);
      } else {
        alert->close();
      }
      dismissed = waitUntil([&] { return !alert->isVisible(); }, std::chrono::seconds(2));
      // Still up: end it with its first choice rather than hang the test.
      if (!dismissed) alert->findChildren<QPushButton*>().first()->click();
    });
    EXPECT_EQ(RadioPanelController::runSleepAlert(), -1);
    EXPECT_TRUE(dismissed);
  }
}

TEST_F(RadioPanelControllerTest, nowPlayingBarAndTooltipFollowThePlayerAndTheCurrentChannelsRecords) {
  QSystemTrayIcon tray;
  player = env.makePlayer();
  panel = env.makePanel(*player, &tray);
  EXPECT_EQ(shownText(tray.toolTip()), QStringLiteral("Driftdial"));
  panel->togglePopover();
  EXPECT_TRUE(panel->nowPlayingBar()->isHidden());

  panel->hotkeyTriggered(0);  // the default slots hold the home country's first nationals
  ASSERT_TRUE(player->currentChannel());
  EXPECT_EQ(player->currentChannel()->id, "se_p1");
  ASSERT_TRUE(waitUntil([&] { return player->player() != nullptr && player->player()->rate() > 0; }));
  ASSERT_TRUE(waitUntil([&] { return findRow(*panel, "SE|se_p1") && findRow(*panel, "SE|se_p1")->isPlaying(); }));
  EXPECT_FALSE(panel->nowPlayingBar()->isHidden());
  EXPECT_EQ(shownText(panel->nowPlayingLabel()->toolTip()), QStringLiteral("▶ 🇸🇪 P1"));
  EXPECT_EQ(shownText(tray.toolTip()), QStringLiteral("🇸🇪 P1"));

  panel->updateMetadata(NowPlayingInfo{"Song", "Band", std::nullopt, "se_p1", std::nullopt});
  ASSERT_TRUE(waitUntil([&] { return panel->nowPlayingProgramLabel()->isVisible(); }));
  EXPECT_EQ(shownText(panel->nowPlayingProgramLabel()->toolTip()), QStringLiteral("Band — Song"));
  EXPECT_EQ(shownText(tray.toolTip()), QStringLiteral("🇸🇪 P1 — Band — Song"));
  EXPECT_TRUE(panel->saveSongButton()->isEnabled());

  // A late record for another channel changes nothing.
  panel->updateMetadata(NowPlayingInfo{"Other", "Else", std::nullopt, "se_p2", std::nullopt});
  QCoreApplication::processEvents();
  EXPECT_EQ(shownText(panel->nowPlayingProgramLabel()->toolTip()), QStringLiteral("Band — Song"));
  EXPECT_EQ(panel->currentMetadata()->title, "Song");

  panel->playPauseButton()->click();
  EXPECT_EQ(shownText(tray.toolTip()), QStringLiteral("⏸ 🇸🇪 P1"));
  EXPECT_EQ(shownText(panel->nowPlayingLabel()->toolTip()), QStringLiteral("⏸ 🇸🇪 P1"));
  EXPECT_FALSE(findRow(*panel, "SE|se_p1")->isPlaying());

  // The ±15 s buttons are offered once the stream has time to move in.
  auto* media = static_cast<platform::FakeMediaPlayer*>(player->player());
  EXPECT_FALSE(panel->skipBackwardButton()->isEnabled());
  EXPECT_FALSE(panel->skipForwardButton()->isEnabled());
  media->seekable = {{0.0, 100.0}};
  media->time = 50;
  ASSERT_TRUE(waitUntil([&] { return panel->skipBackwardButton()->isEnabled(); }));
  EXPECT_TRUE(panel->skipForwardButton()->isEnabled());
  panel->skipBackwardButton()->click();
  panel->skipForwardButton()->click();
  ASSERT_EQ(media->seeks.size(), 2u);
  EXPECT_DOUBLE_EQ(media->seeks[0].seconds, 35.0);

  // An absent record clears the song line and the tooltip's song.
  panel->playPauseButton()->click();
  panel->updateMetadata(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !panel->nowPlayingProgramLabel()->isVisible(); }));
  EXPECT_EQ(shownText(tray.toolTip()), QStringLiteral("🇸🇪 P1"));
  EXPECT_FALSE(panel->saveSongButton()->isEnabled());
}

TEST_F(RadioPanelControllerTest, aChannelThatCannotPlaySaysSoEverywhereAndAClickStartsItAgain) {
  QSystemTrayIcon tray;
  player = env.makePlayer();
  panel = env.makePanel(*player, &tray);
  panel->togglePopover();
  panel->hotkeyTriggered(0);
  ASSERT_TRUE(waitUntil([&] { return findRow(*panel, "SE|se_p1") && findRow(*panel, "SE|se_p1")->isPlaying(); }));
  panel->updateMetadata(NowPlayingInfo{"Song", "Band", std::nullopt, "se_p1", std::nullopt});
  ASSERT_TRUE(waitUntil([&] { return panel->nowPlayingProgramLabel()->isVisible(); }));

  env.mediaPlayers.back()->seekable = {{0.0, 100.0}};
  ASSERT_TRUE(waitUntil([&] { return panel->skipBackwardButton()->isEnabled(); }));
  env.mediaPlayers.back()->setStatus(platform::MediaPlayer::Status::Failed);
  EXPECT_FALSE(panel->skipBackwardButton()->isEnabled()) << "nothing to skip in";
  EXPECT_FALSE(panel->skipForwardButton()->isEnabled());
  const QString words = Strings::localized("channel_failed");
  EXPECT_EQ(shownText(panel->nowPlayingLabel()->toolTip()), QStringLiteral("⚠ 🇸🇪 P1"));
  EXPECT_EQ(panel->nowPlayingProgramLabel()->text(), words);
  EXPECT_TRUE(panel->nowPlayingProgramLabel()->isVisible());
  EXPECT_FALSE(panel->saveSongButton()->isEnabled());
  EXPECT_EQ(shownText(tray.toolTip()), QStringLiteral("⚠ 🇸🇪 P1 — ") + words);
  EXPECT_FALSE(findRow(*panel, "SE|se_p1")->isPlaying());
  EXPECT_EQ(env.nowPlaying.playbackState(), platform::NowPlayingCenter::PlaybackState::Stopped);

  // Choosing the channel again starts it afresh.
  const std::size_t made = env.mediaPlayers.size();
  findRow(*panel, "SE|se_p1")->onClick(QStringLiteral("SE|se_p1"));
  EXPECT_EQ(env.mediaPlayers.size(), made + 1);
  EXPECT_FALSE(player->hasFailed());
  ASSERT_TRUE(waitUntil([&] { return findRow(*panel, "SE|se_p1") && findRow(*panel, "SE|se_p1")->isPlaying(); }));
  EXPECT_EQ(shownText(tray.toolTip()), QStringLiteral("🇸🇪 P1 — Band — Song"));

  // So does the play button after a second failure.
  env.mediaPlayers.back()->setStatus(platform::MediaPlayer::Status::Failed);
  panel->playPauseButton()->click();
  EXPECT_EQ(env.mediaPlayers.size(), made + 2);
  EXPECT_EQ(shownText(panel->nowPlayingLabel()->toolTip()), QStringLiteral("▶ 🇸🇪 P1"));
}

// A channel whose stream fell behind says it buffers; the play button, which
// shows pause meanwhile, stops the wait as it would stop the sound.
TEST_F(RadioPanelControllerTest, aBufferingChannelSaysSoAndItsButtonPausesIt) {
  const auto radio = toneStation();
  ASSERT_NE(radio, nullptr);
  QSystemTrayIcon tray;
  player = env.makePlayer();
  panel = env.makePanel(*player, &tray);
  const Country& sweden = env.store.countries().front();
  Channel p1 = sweden.channels.front();
  p1.streamURL = radio->streamUrl();  // recorded, so playback keeps a margin
  p1.isHLS = false;
  player->play(p1, sweden);
  auto* media = static_cast<platform::FakeMediaPlayer*>(player->player());
  ASSERT_TRUE(waitUntil([&] {
    media = static_cast<platform::FakeMediaPlayer*>(player->player());
    return media != nullptr && media->rate() == 1.0 && player->isPlaying();
  }));
  media->time = 20.0;
  media->itemDuration = 20.0;  // at the newest data
  ASSERT_TRUE(waitUntil([&] { return player->isBuffering(); }));
  const QString words = Strings::localized("channel_buffering");
  EXPECT_EQ(panel->nowPlayingProgramLabel()->text(), words);
  EXPECT_EQ(shownText(tray.toolTip()), QStringLiteral("⏸ 🇸🇪 P1 — ") + words);

  panel->playPauseButton()->click();
  EXPECT_FALSE(player->isBuffering());
  media->itemDuration = 30.0;  // the margin is there again, but the listener paused
  waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(media->rate(), 0.0);
  EXPECT_EQ(shownText(tray.toolTip()), QStringLiteral("⏸ 🇸🇪 P1"));

  panel->playPauseButton()->click();
  EXPECT_EQ(media->rate(), 1.0);
}

// The heart asks both services; it turns pink only for a save that happened,
// and goes back 1.5 s later.
TEST_F(RadioPanelControllerTest, heartSavesThroughBothServicesAndIsPinkOnlyWhenOneSaved) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  std::vector<std::pair<QString, QString>> spotifyCalls;
  std::vector<std::pair<QString, QString>> appleMusicCalls;
  bool spotifySaves = false;
  bool appleMusicSaves = false;
  panel->services().saveToSpotify = [&](QString artist, QString title) -> QCoro::Task<bool> {
    spotifyCalls.emplace_back(artist, title);
    co_return spotifySaves;
  };
  panel->services().saveToAppleMusic = [&](QString artist, QString title) -> QCoro::Task<bool> {
    appleMusicCalls.emplace_back(artist, title);
    co_return appleMusicSaves;
  };
  panel->togglePopover();
  panel->hotkeyTriggered(0);
  panel->updateMetadata(NowPlayingInfo{"Song", "Band", std::nullopt, "se_p1", std::nullopt});
  ASSERT_TRUE(waitUntil([&] { return panel->saveSongButton()->isEnabled(); }));
  const std::vector<std::pair<QString, QString>> once{{QStringLiteral("Band"), QStringLiteral("Song")}};

  // Nothing saved: no pink, and the heart says what the listener can do; only
  // a settings window with the Connections pane can set a service up.
  for (const bool connections : {true, false}) {
    SCOPED_TRACE(connections ? "settings connect services" : "settings have no Connections pane");
    panel->services().settingsConnectSavers = [connections] { return connections; };
    spotifyCalls.clear();
    appleMusicCalls.clear();
    panel->saveSongButton()->click();
    EXPECT_EQ(spotifyCalls, once);
    EXPECT_EQ(appleMusicCalls, once);
    EXPECT_FALSE(panel->isHeartFilled());
    const QString tip = panel->saveSongButton()->toolTip();
    EXPECT_EQ(tip, Strings::localized(connections ? "save_song_failed" : "save_song_failed_no_connections"));
    EXPECT_EQ(tip.contains(QStringLiteral("Settings")), connections) << tip.toStdString();
  }

  for (const bool spotify : {true, false}) {
    SCOPED_TRACE(spotify ? "saved by Spotify" : "saved by Apple Music");
    spotifySaves = spotify;
    appleMusicSaves = !spotify;
    spotifyCalls.clear();
    appleMusicCalls.clear();
    panel->saveSongButton()->click();
    EXPECT_EQ(spotifyCalls, once);
    EXPECT_EQ(appleMusicCalls, once);
    EXPECT_TRUE(panel->isHeartFilled());
    EXPECT_TRUE(panel->saveSongButton()->toolTip().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !panel->isHeartFilled(); }, std::chrono::seconds(30)));
  }
}

// Each save searches a catalogue and opens a browser: clicks while one is under
// way start nothing more, and the heart shows that it is working.
TEST_F(RadioPanelControllerTest, heartTakesNoClicksWhileItsSaveIsUnderWay) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  int saves = 0;
  bool answer = false;
  panel->services().saveToSpotify = [&](QString, QString) -> QCoro::Task<bool> {
    ++saves;
    while (!answer) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return true;
  };
  panel->togglePopover();
  panel->hotkeyTriggered(0);
  panel->updateMetadata(NowPlayingInfo{"Song", "Band", std::nullopt, "se_p1", std::nullopt});
  ASSERT_TRUE(waitUntil([&] { return panel->saveSongButton()->isEnabled(); }));

  for (int click = 0; click < 3; ++click) panel->saveSongButton()->click();
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(panel->isSaving());
  EXPECT_EQ(panel->saveSongButton()->toolTip(), Strings::localized("save_song_working"));

  answer = true;
  ASSERT_TRUE(waitUntil([&] { return panel->isHeartFilled(); }));
  EXPECT_FALSE(panel->isSaving());
  EXPECT_TRUE(panel->saveSongButton()->toolTip().isEmpty());
  EXPECT_EQ(saves, 1);

  // A save started while the last one's pink lasts shows that it is working, not the pink.
  answer = false;
  panel->saveSongButton()->click();
  EXPECT_EQ(saves, 2);
  EXPECT_TRUE(panel->isSaving());
  EXPECT_FALSE(panel->isHeartFilled());
  answer = true;
  ASSERT_TRUE(waitUntil([&] { return panel->isHeartFilled(); }));
}

TEST_F(RadioPanelControllerTest, hotKeysStillPlayWhileThePanelHoldsTheKeyboard) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  panel->togglePopover();
  // X11 hands the keys to the popup's grab, so they arrive as the panel's own key presses.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("2"));
  QApplication::sendEvent(panel->searchField(), &press);
  ASSERT_TRUE(player->currentChannel());
  EXPECT_EQ(player->currentChannel()->id, "se_p2");
  EXPECT_TRUE(panel->searchField()->text().isEmpty());
  type(QStringLiteral("p2"));  // plain typing still searches
  EXPECT_EQ(panel->searchField()->text(), QStringLiteral("p2"));
}

TEST_F(RadioPanelControllerTest, openingTheListAndEveryNewSearchStartAtTheTop) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  panel->togglePopover();
  QScrollBar* bar = panel->scrollView()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
  bar->setValue(bar->maximum());
  panel->toggleFavorite(QStringLiteral("fav|se_p3"));  // an ordinary rebuild keeps the place
  EXPECT_GT(bar->value(), 0);

  type(QStringLiteral("p"));
  EXPECT_EQ(bar->value(), 0);
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
  bar->setValue(bar->maximum());
  type(QStringLiteral("4"));
  EXPECT_EQ(bar->value(), 0);

  panel->togglePopover();  // closes
  bar->setValue(bar->maximum());
  ASSERT_TRUE(waitUntil([&] { return panel->panel()->msSinceHidden() > 300; }));
  panel->togglePopover();
  ASSERT_TRUE(panel->isShown());
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(RadioPanelControllerTest, welcomeWaitsForTheFirstOpeningAndIsRememberedThen) {
  env.defaults.setBool(QStringLiteral("hasSeenWelcome"), false);
  player = env.makePlayer();
  panel = env.makePanel(*player);
  const auto welcomes = [&] {
    int count = 0;
    for (ChannelListRow* row : panel->rows()) count += row->style() == ChannelListRow::Style::welcome ? 1 : 0;
    return count;
  };
  panel->rebuildChannelList();  // the hidden list, as the first download rebuilds it
  EXPECT_FALSE(env.defaults.boolean(QStringLiteral("hasSeenWelcome")));

  panel->togglePopover();
  EXPECT_EQ(welcomes(), 1);
  EXPECT_TRUE(env.defaults.boolean(QStringLiteral("hasSeenWelcome")));
  panel->rebuildChannelList();
  EXPECT_EQ(welcomes(), 0);
}

TEST_F(RadioPanelControllerTest, aHomeCountryChosenInTheSettingsOpensFirstAndExpanded) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  env.defaults.setString(QStringLiteral("homeCountry"), QStringLiteral("NO"));
  panel->togglePopover();
  ASSERT_FALSE(headers().empty());
  EXPECT_EQ(headers().front(), "NO");
  EXPECT_EQ(panel->expandedCountries().count("NO"), 1u);
  EXPECT_NE(findRow(*panel, QStringLiteral("NO|no_nrk_p1")), nullptr);
}

TEST_F(RadioPanelControllerTest, nowPlayingTextHasTheBarsWidthAndItsWholeTextAsTooltip) {
  QSystemTrayIcon tray;
  player = env.makePlayer();
  panel = env.makePanel(*player, &tray);
  panel->togglePopover();
  panel->hotkeyTriggered(0);
  panel->updateMetadata(NowPlayingInfo{"Dancing Queen", "ABBA", std::nullopt, "se_p1", std::nullopt});
  ASSERT_TRUE(waitUntil([&] { return panel->nowPlayingProgramLabel()->isVisible(); }));
  EXPECT_EQ(panel->nowPlayingProgramLabel()->text(), QStringLiteral("ABBA — Dancing Queen"));
  EXPECT_GE(panel->nowPlayingProgramLabel()->width(), 250);
  // Controls sit below the text, not beside it.
  const QRect text = panel->nowPlayingProgramLabel()->geometry();
  for (QToolButton* button : {panel->castButton(), panel->saveSongButton(), panel->playPauseButton()})
    EXPECT_FALSE(button->geometry().intersects(text));

  const std::string longTitle(400, 'x');
  panel->updateMetadata(NowPlayingInfo{longTitle, "ABBA", std::nullopt, "se_p1", std::nullopt});
  ASSERT_TRUE(waitUntil([&] { return panel->nowPlayingProgramLabel()->text().endsWith(QChar(0x2026)); }));
  EXPECT_EQ(shownText(panel->nowPlayingProgramLabel()->toolTip()),
            QStringLiteral("ABBA — ") + QString::fromStdString(longTitle));

  // Outside text shows as written in every tooltip, never as markup.
  panel->updateMetadata(
      NowPlayingInfo{"<a href=\"https://example.invalid\">Tap</a>", "Bo <Co>", std::nullopt, "se_p1", std::nullopt});
  const QString written = QStringLiteral("Bo <Co> — <a href=\"https://example.invalid\">Tap</a>");
  EXPECT_TRUE(waitUntil([&] { return shownText(panel->nowPlayingProgramLabel()->toolTip()) == written; }))
      << panel->nowPlayingProgramLabel()->toolTip().toStdString();
  EXPECT_TRUE(shownText(tray.toolTip()).contains(written)) << tray.toolTip().toStdString();
}

// Given rich text, Qt word-wraps a tooltip into a narrow column, whatever room the screen has.
TEST_F(RadioPanelControllerTest, theTrayTooltipKeepsEachLineOfItsTextOnOneLine) {
  QSystemTrayIcon tray;
  player = env.makePlayer();
  panel = env.makePanel(*player, &tray);
  panel->hotkeyTriggered(2);
  ASSERT_TRUE(player->currentChannel());
  ASSERT_EQ(player->currentChannel()->id, "se_p3");
  panel->updateMetadata(NowPlayingInfo{"Walking on the Moon", "The Police", std::nullopt, "se_p3", std::nullopt});
  const QString playing = QStringLiteral("🇸🇪 P3 — The Police — Walking on the Moon");
  ASSERT_TRUE(waitUntil([&] { return shownText(tray.toolTip()) == playing; })) << tray.toolTip().toStdString();
  EXPECT_FALSE(Qt::mightBeRichText(tray.toolTip())) << tray.toolTip().toStdString();
  EXPECT_EQ(shownLines(tray.toolTip()), 1);

  // Text that Qt would take for markup is still shown as written, on one line.
  panel->updateMetadata(
      NowPlayingInfo{"Walking on the <i>Moon</i>", "<b>The Police</b>", std::nullopt, "se_p3", std::nullopt});
  const QString written = QStringLiteral("🇸🇪 P3 — <b>The Police</b> — Walking on the <i>Moon</i>");
  ASSERT_TRUE(waitUntil([&] { return shownText(tray.toolTip()) == written; })) << tray.toolTip().toStdString();
  EXPECT_EQ(shownLines(tray.toolTip()), 1);

  env.mediaPlayers.back()->setStatus(platform::MediaPlayer::Status::Failed);
  EXPECT_EQ(shownText(tray.toolTip()), QStringLiteral("⚠ 🇸🇪 P3 — ") + Strings::localized("channel_failed"));
  EXPECT_EQ(shownLines(tray.toolTip()), 1);
}

TEST_F(RadioPanelControllerTest, hotKeysPlayTheirSlotAndDefaultsFillOnlyEmptySlots) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  EXPECT_EQ(panel->hotkeyManager().channelId(2), QStringLiteral("se_p3"));
  EXPECT_FALSE(panel->hotkeyManager().channelId(3));

  EXPECT_TRUE(env.hotKeys.press(19, platform::HotKeyModifier::control | platform::HotKeyModifier::option));
  ASSERT_TRUE(player->currentChannel());
  EXPECT_EQ(player->currentChannel()->id, "se_p2");
  panel->hotkeyTriggered(1);  // the playing channel's key pauses it
  EXPECT_EQ(player->player()->rate(), 0.0);

  panel->hotkeyManager().setChannel(QStringLiteral("gone_channel"), 4);
  panel->hotkeyTriggered(4);
  EXPECT_EQ(player->currentChannel()->id, "se_p2");

  // A user's own slot keeps the others empty.
  testing::PanelEnvironment other;
  other.defaults.setStringArray(QStringLiteral("hotkeyChannels"),
                                {QString(), QStringLiteral("no_p1"), QString(), QString(), QString()});
  auto otherPlayer = other.makePlayer();
  auto otherPanel = other.makePanel(*otherPlayer);
  EXPECT_FALSE(otherPanel->hotkeyManager().channelId(0));
  EXPECT_EQ(otherPanel->hotkeyManager().channelId(1), QStringLiteral("no_p1"));
}

TEST_F(RadioPanelControllerTest, playPauseHeldForASecondPlaysARandomChannelAndAShortClickToggles) {
  env.randomPick = 1;  // the catalogue's second channel, SE P2: one that plays here
  player = env.makePlayer();
  panel = env.makePanel(*player);
  panel->hotkeyTriggered(0);
  QToolButton* button = panel->playPauseButton();
  button->click();
  EXPECT_EQ(player->player()->rate(), 0.0);
  EXPECT_EQ(env.randomPicks, 0);

  QMouseEvent press(QEvent::MouseButtonPress, QPointF(14, 14), button->mapToGlobal(QPointF(14, 14)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &press);
  ASSERT_TRUE(waitUntil([&] { return env.randomPicks == 1; }, std::chrono::seconds(5)));
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(14, 14), button->mapToGlobal(QPointF(14, 14)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(button, &release);
  EXPECT_EQ(player->currentChannel()->id, env.store.countries().front().channels[1].id);
  EXPECT_TRUE(waitUntil([&] { return player->player() != nullptr && player->player()->rate() > 0; }))
      << "the release after a long press does not toggle";
}

TEST_F(RadioPanelControllerTest, castStreamIsThePlayingChannelTitledByItsSongAndPausesLocalPlayback) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  EXPECT_TRUE(waitUntil([&] { return env.cast.browserStarts() == 1; })) << "the panel starts discovery once";
  EXPECT_FALSE(panel->castStream()) << "nothing plays";

  panel->hotkeyTriggered(0);
  panel->updateMetadata(NowPlayingInfo{"Song", "Band", std::nullopt, "se_p1", std::nullopt});
  QCoreApplication::processEvents();
  auto stream = panel->castStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->title, QStringLiteral("Song"));
  EXPECT_EQ(stream->url, QUrl(QString::fromStdString(player->currentChannel()->streamURL)));
  EXPECT_EQ(player->player()->rate(), 0.0) << "nothing is cast yet: the first cast pauses the player";

  panel->showCastMenu();
  ASSERT_NE(panel->castPopoverViewController(), nullptr);
  ASSERT_TRUE(panel->castPopoverViewController()->streamProvider);
}

// The first cast paused local playback: a cast that fails before the device played gives
// it back; one that played, or one the listener stopped, leaves it paused.
TEST_F(RadioPanelControllerTest, aFirstCastFailingBeforeTheDevicePlayedResumesLocalPlayback) {
  using Options = testing::ScriptedCastReceiver::Options;
  struct Case {
    const char* what;
    std::function<void(Options&)> fault;
    bool listenerStops;
    bool resumes;
  };
  const std::vector<Case> cases{
      {"launch refused", [](Options& o) { o.launchError = "NOT_FOUND"; }, false, true},
      {"load refused", [](Options& o) { o.loadFailed = true; }, false, true},
      {"played, then the device restarted", [](Options& o) { o.restartAfterLoad = true; }, false, false},
      {"stopped by the listener", [](Options&) {}, true, false},
  };
  player = env.makePlayer();
  panel = env.makePanel(*player);
  ASSERT_TRUE(waitUntil([&] { return env.cast.browserStarts() == 1; }));
  panel->hotkeyTriggered(0);
  panel->showCastMenu();
  env.cast.timeScale = 0.01;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto options = testing::quietReceiver();
    c.fault(options);
    testing::ScriptedCastReceiver receiver(options);
    const std::string key = "device-" + std::to_string(++n);
    env.cast.found(testing::device(key, key, receiver.port()));
    ASSERT_TRUE(waitUntil([&] { return panel->castPopoverViewController()->rows().size() == std::size_t(n); }));
    if (player->player()->rate() == 0) panel->togglePlayPause();
    ASSERT_GT(player->player()->rate(), 0.0);

    CastDeviceRow* row = panel->castPopoverViewController()->rows().back();
    row->checkbox()->click();
    EXPECT_EQ(player->player()->rate(), 0.0) << "the first cast takes over";
    if (c.listenerStops) {
      ASSERT_TRUE(waitUntil([&] { return env.cast.manager.volumes().count(key) != 0; }));
      row->checkbox()->click();
    } else {
      ASSERT_TRUE(waitUntil([&] { return env.cast.manager.failures().count(key) != 0; }));
    }
    ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver) && !env.cast.manager.isBusy(); }));
    EXPECT_EQ(player->player()->rate() > 0, c.resumes);
  }
  panel->castPopover()->hide();
}

// The open popup follows its content: it grows with a device found while it is
// shown and shrinks again when the device leaves.
TEST_F(RadioPanelControllerTest, openCastPopoverTakesTheSizeOfItsContentAsDevicesComeAndGo) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  ASSERT_TRUE(waitUntil([&] { return env.cast.browserStarts() == 1; }));
  panel->showCastMenu();
  auto* popover = panel->castPopoverViewController();
  ASSERT_NE(popover, nullptr);
  ASSERT_TRUE(waitUntil([&] { return panel->castPopover()->isVisible(); }));
  const QSize empty = panel->castPopover()->size();
  EXPECT_EQ(empty, popover->preferredContentSize());

  env.cast.found(testing::device("kitchen", "Kitchen", 2001));
  ASSERT_TRUE(waitUntil([&] { return popover->rows().size() == 1; }));
  EXPECT_TRUE(waitUntil([&] { return panel->castPopover()->size() == popover->preferredContentSize(); }))
      << panel->castPopover()->size().height() << " for " << popover->preferredContentSize().height();
  EXPECT_GT(panel->castPopover()->height(), empty.height());

  env.cast.lost("kitchen");
  ASSERT_TRUE(waitUntil([&] { return popover->rows().empty(); }));
  EXPECT_TRUE(waitUntil([&] { return panel->castPopover()->size() == empty; }))
      << panel->castPopover()->size().height() << " for " << empty.height();
  panel->castPopover()->hide();
}

TEST_F(RadioPanelControllerTest, outputMenuChecksTheCurrentDeviceAndShowsNamesLiterally) {
  player = env.makePlayer();
  panel = env.makePanel(*player);
  env.outputDevices = {{"Hereford & Worcester Speakers", "pulsesink device=\"hw\"", true}};
  env.currentOutput = QStringLiteral("pulsesink device=\"hw\"");
  panel->showOutputMenu();
  const auto actions = panel->outputMenu()->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("System default"));
  EXPECT_FALSE(actions[0]->isChecked());
  EXPECT_EQ(actions[1]->text(), QStringLiteral("Hereford && Worcester Speakers"));
  EXPECT_TRUE(actions[1]->isChecked());
  actions[0]->trigger();
  actions[1]->trigger();
  // The name as the menu shows it goes with the choice: the console names a lost output so.
  EXPECT_EQ(env.selectedOutputs,
            (std::vector<std::pair<QString, QString>>{
                {QString(), QStringLiteral("System default")},
                {QStringLiteral("pulsesink device=\"hw\""), QStringLiteral("Hereford & Worcester Speakers")}}));
  panel->outputMenu()->hide();
}

TEST_F(RadioPanelControllerTest, stringsTableShowsAMissingKeyAsItself) {
  EXPECT_EQ(Strings::localized("search_placeholder"), QStringLiteral("Search channels"));
  EXPECT_EQ(Strings::localized("no_such_key"), QStringLiteral("no_such_key"));
}

TEST_F(RadioPanelControllerTest, controlButtonsFindTheirThemeIconsAfterAnEarlierThemeLookup) {
  // The tray's status item looks a theme icon up before any panel exists.
  (void)QIcon::fromTheme(QStringLiteral("network-wireless"));
  player = env.makePlayer();
  panel = env.makePanel(*player);
  // Each button shows the picture of its own name.
  const QColor label = panel->nowPlayingBar()->palette().color(QPalette::WindowText);
  const std::pair<QToolButton*, PanelIcons::Icon> buttons[] = {
      {panel->routeButton(), PanelIcons::Icon::outputDevice},
      {panel->skipBackwardButton(), PanelIcons::Icon::skipBackward},
      {panel->skipForwardButton(), PanelIcons::Icon::skipForward},
      {panel->playPauseButton(), PanelIcons::Icon::play},
      {panel->castButton(), PanelIcons::Icon::cast}};
  for (const auto& [button, icon] : buttons) {
    SCOPED_TRACE(PanelIcons::name(icon).toStdString());
    EXPECT_FALSE(button->icon().pixmap(16).isNull());
    EXPECT_EQ(button->icon().cacheKey(), PanelIcons::symbolic(icon, label).cacheKey());
  }
}

TEST_F(RadioPanelControllerTest, panelIsPlacedAgainstTheTrayIconAndKeptOnScreen) {
  const QRect screen(0, 0, 1280, 800);
  const QSize size(320, 380);
  struct Case {
    QRect anchor;
    QPoint expected;
  };
  const Case cases[] = {
      {QRect(1257, 1, 22, 22), QPoint(960, 27)},    // top right: below, pushed left
      {QRect(600, 776, 22, 22), QPoint(450, 392)},  // bottom panel: above
      {QRect(0, 300, 22, 22), QPoint(0, 326)},      // left edge
  };
  for (const auto& c : cases) EXPECT_EQ(PanelWindow::placement(c.anchor, size, screen), c.expected) << c.anchor.x();
}

// The real thing: a loopback channel list and stream, GStreamer, the tray icon under Xvfb clicked with xdotool.
class RadioPanelOnScreenTest : public RadioPanelControllerTest {};

TEST_F(RadioPanelOnScreenTest, clickingTheTrayIconOpensThePanelAndAChannelRowPlaysTheLoopbackStream) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "no tray host";
  testing::PanelEnvironment online(true);
  const auto radio = toneStation();
  ASSERT_NE(radio, nullptr);
  ChannelList list;
  list.version = 7;
  list.countries = {Country{
      "SE", "🇸🇪", "Sveriges Radio", {Channel{"se_p1", "P1", radio->streamUrl(), "national", false, std::nullopt}}}};
  online.server.setReply("/channels.json", 200, QByteArray::fromStdString(list.encode()));
  // Locals, so they go before the environment they borrow.
  auto player = online.makePlayer([] { return std::make_unique<platform::GstMediaPlayer>("fakesink sync=true"); });
  QSystemTrayIcon tray;
  auto panel = online.makePanel(*player, &tray);
  tray.show();
  ASSERT_TRUE(waitUntil([&] { return online.store.countries() == list.countries; }));
  ASSERT_TRUE(waitUntil([&] { return tray.geometry().isValid() && !tray.geometry().isEmpty(); }));

  // Another test's window may still be mapped over the icon a moment after its
  // popup let go of the pointer; a click that opened nothing is tried again.
  platform::X11TestPointer pointer;
  ASSERT_TRUE(pointer.isConnected());
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    ASSERT_TRUE(pointer.clickWhenFree(tray.geometry().center()));
    shown = waitUntil([&] { return panel->isShown(); }, std::chrono::seconds(4));
  }
  ASSERT_TRUE(shown);
  EXPECT_TRUE(tray.geometry().intersects(panel->panel()->frameGeometry().adjusted(-8, -8, 8, 8)));

  ChannelListRow* row = findRow(*panel, QStringLiteral("SE|se_p1"));
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(waitUntil([&] { return row->isVisible() && row->width() > 100; }));
  pointer.click(row->mapToGlobal(QPoint(80, row->height() / 2)));  // inside our own popup, which holds the grab
  ASSERT_TRUE(waitUntil([&] {
    auto* playing = findRow(*panel, QStringLiteral("SE|se_p1"));
    return playing != nullptr && playing->isPlaying();
  }));
  EXPECT_GE(radio->requestCount(), 1);
  EXPECT_EQ(shownText(panel->nowPlayingLabel()->toolTip()), QStringLiteral("▶ 🇸🇪 P1"));
  EXPECT_EQ(shownText(tray.toolTip()), QStringLiteral("🇸🇪 P1"));
}

}  // namespace
}  // namespace driftdial
