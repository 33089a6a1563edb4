/*
 * Tests ShazamCoordinator, which turns a ShazamManager outcome into a stored wishlist entry and a
 * QMessageBox alert whose buttons open links through an injected opener. The fixture replaces
 * showing the box with runAlert. runAlert records each alert's texts, buttons and artwork label,
 * can wait for the coordinator's artworkSettled signal, and then hands back the button named by
 * `answer`. Cover images come from a FakeHttpServer through HttpClient, so tests set replies
 * before showing an alert. Recognition runs on the event loop, so tests poll with waitUntil before
 * checking alerts or the stored wishlist.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QLayout>
#include <QLabel>
#include <QMessageBox>

#include "Driftdial/Library/WishlistManager.hpp"
#include "Driftdial/Recognition/ShazamCoordinator.hpp"
#include "DriftdialCore/Library/WishlistLogic.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/SongRecognizer/Testing/ScriptedSongRecognizer.hpp"
#include "Platform/SongRecognizer/UnavailableSongRecognizer.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace {

namespace shazam_coordinator_tests {

using namespace std::chrono_literals;
using driftdial::ShazamCoordinator;
using driftdial::ShazamManager;
using platform::SongMatchItem;
using platform::testing::ScriptedSongRecognizer;
using Result = platform::SongRecognitionResult;

// What an alert showed when it ran.
struct ShownAlert {
  QString text;
  QString informativeText;
  QStringList buttons;  // object names, or texts where there is none
  // True when the box has a child QLabel named "artwork". artworkFilledIn is only set when the
  // fixture waited for artwork and that label then holds a non-null pixmap.
  bool hasArtwork = false;
  bool artworkFilledIn = false;
};

// Writes the image in the given format into an in-memory byte array. If saving fails, the result
// is empty bytes.
QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// A 64x48 solid image; its 4:3 shape is what makes roundedArtwork come out at 220x165 later (220 *
// 48 / 64 = 165).
QByteArray pngBytes() {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  return encoded(image, "PNG");
}

class ShazamCoordinatorTest : public ::testing::Test {
 protected:
  // The alert runner: records the alert, waits for artwork when asked, clicks `answer`.
  QAbstractButton* runAlert(QMessageBox& box) {
    ShownAlert shown{box.text(), box.informativeText(), {}, false, false};
    for (QAbstractButton* button : box.buttons()) {
      // Object names such as "spotify" stay fixed whatever the button text. Buttons without one
      // fall back to their text.
      shown.buttons << (button->objectName().isEmpty() ? button->text() : button->objectName());
    }
    auto* artwork = box.findChild<QLabel*>(QStringLiteral("artwork"));
    shown.hasArtwork = artwork != nullptr;
    if (artwork && waitForArtwork) {
      // Waits for one more artwork settle than had happened by the end of the previous alert, so
      // each alert waits for its own image.
      EXPECT_TRUE(platform::testing::waitUntil([&] { return artworkSettled > settledBefore; }));
      shown.artworkFilledIn = !artwork->pixmap().isNull();
    }
    // Updated even when no wait happened, so a late settle from an earlier alert is not counted
    // for the next one.
    settledBefore = artworkSettled;
    alerts.push_back(shown);
    // The coordinator gets back the button whose object name equals `answer`, or nullptr when the
    // box has none by that name.
    return box.findChild<QAbstractButton*>(answer);
  }

  std::unique_ptr<ShazamManager> makeManager(std::deque<ScriptedSongRecognizer::Step> script,
                                             std::chrono::milliseconds delay = 0ms) {
    // Every factory call builds a fresh scripted recognizer from a copy of the same script, with
    // no Record and a console sink that drops lines.
    return std::make_unique<ShazamManager>(
        [script, delay] { return std::make_unique<ScriptedSongRecognizer>(script, nullptr, delay); },
        QUrl("https://open.spotify.test"), &std::chrono::steady_clock::now, [](const QString&) {});
  }

  std::unique_ptr<ShazamCoordinator> makeCoordinator(ShazamManager& manager) {
    // Swaps modal execution for runAlert and records opened URLs instead of launching them, so
    // tests see every alert and link synchronously.
    auto coordinator = std::make_unique<ShazamCoordinator>(
        manager, wishlist, http, [this](QMessageBox& box) { return runAlert(box); },
        [this](const QUrl& url) { opened << url; });
    coordinator->currentChannelName = [] { return QStringLiteral("P3 Göteborg"); };
    // Counts settles so runAlert can tell when a new cover has been handled, whether or not it
    // decoded.
    QObject::connect(coordinator.get(), &ShazamCoordinator::artworkSettled, [this] { ++artworkSettled; });
    return coordinator;
  }

  // Reads the persisted "wishlist" bytes back through WishlistLogic. A missing key and undecodable
  // bytes both yield an empty list.
  std::vector<driftdial::WishlistEntry> storedWishlist() {
    const auto bytes = defaults.data(QStringLiteral("wishlist")).value_or(QByteArray());
    return driftdial::WishlistLogic::decode(bytes.toStdString()).value_or(std::vector<driftdial::WishlistEntry>());
  }

  platform::testing::WidgetApplicationGuard app;
  platform::UserDefaults defaults{QString()};
  driftdial::WishlistManager wishlist{defaults};
  platform::HttpClient http;
  platform::testing::FakeHttpServer server;
  std::vector<ShownAlert> alerts;
  QList<QUrl> opened;
  // The default answer dismisses alerts without opening anything.
  QString answer = QStringLiteral("ok");
  bool waitForArtwork = false;
  int artworkSettled = 0;
  int settledBefore = 0;
};

TEST_F(ShazamCoordinatorTest, aMatchGoesOnTheWishlistWithTheChannelAndShowsItsAlert) {
  auto manager = makeManager({{Result::match({{QStringLiteral("Jóga"), QStringLiteral("Björk"), std::nullopt,
                                               QUrl("https://music.test/joga")}}),
                               {}}});
  auto coordinator = makeCoordinator(*manager);
  coordinator->identify();
  // identify returns before the recognizer answers; the alert arrives through the event loop.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return alerts.size() == 1; }));

  EXPECT_EQ(alerts[0].text, QStringLiteral("Jóga"));
  EXPECT_EQ(alerts[0].informativeText, QStringLiteral("Björk"));
  EXPECT_EQ(alerts[0].buttons, QStringList({"spotify", "appleMusic", "ok"}));
  EXPECT_FALSE(alerts[0].hasArtwork) << "no artwork URL, no image view";

  const auto entries = storedWishlist();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, "Jóga");
  EXPECT_EQ(entries[0].artist, "Björk");
  EXPECT_EQ(entries[0].channelName, "P3 Göteborg");
  EXPECT_EQ(entries[0].appleMusicURL, "https://music.test/joga");
  // The search URL is the web-player base plus "/search/" and "artist title", percent-encoded as
  // UTF-8.
  EXPECT_EQ(entries[0].spotifyURL, "https://open.spotify.test/search/Bj%C3%B6rk%20J%C3%B3ga");
  EXPECT_TRUE(opened.isEmpty()) << "OK opens nothing";

  // The same song again is a second entry, newest first.
  coordinator->present(
      {ShazamManager::ShazamResult{
           QStringLiteral("Jóga"), QStringLiteral("Björk"), {}, {}, QUrl("https://open.spotify.test/search/x")},
       false});
  const auto twice = storedWishlist();
  ASSERT_EQ(twice.size(), 2u);
  // appleMusicURL is optional and stays empty when the result has none.
  EXPECT_FALSE(twice[0].appleMusicURL) << "no Apple Music URL, no key";
  // The same title and artist do not merge; each entry gets its own id.
  EXPECT_NE(twice[0].id, twice[1].id);
}

// Markup in a recognised title or artist shows as the characters it is made of.
TEST_F(ShazamCoordinatorTest, theMatchAlertShowsItsButtonsInOrderAndTheRecognizersTextAsPlainText) {
  const QString title = QStringLiteral(R"(<a href="https://evil.test/">Click</a>)");
  const QString artist = QStringLiteral("Bo <Co>");
  auto box = ShazamCoordinator::makeMatchAlert(
      {title, artist, QUrl("https://img.test/a.png"), std::nullopt, QUrl("https://open.spotify.test/search/x")});
  box->show();
  ASSERT_TRUE(platform::testing::waitUntil([&] { return box->isVisible(); }));
  // Forces geometry to be final so the button positions below are where the user sees them.
  box->layout()->activate();

  // Left to right on screen, whatever the desktop's button layout.
  QList<QAbstractButton*> shown = box->buttons();
  // QMessageBox orders buttons by the desktop style's layout, so order is judged by x position
  // inside the box.
  std::sort(shown.begin(), shown.end(), [&](QAbstractButton* a, QAbstractButton* b) {
    return a->mapTo(box.get(), QPoint()).x() < b->mapTo(box.get(), QPoint()).x();
  });
  QStringList order;
  for (QAbstractButton* button : shown) order << button->objectName();
  EXPECT_EQ(order, QStringList({"spotify", "appleMusic", "ok"}));

  // Object names that QMessageBox gives its main and informative labels.
  for (const auto& [name, text] :
       {std::pair{"qt_msgbox_label", title}, std::pair{"qt_msgbox_informativelabel", artist}}) {
    SCOPED_TRACE(name);
    const auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Plain text with external links off keeps the anchor in the title from turning into a
    // clickable link.
    EXPECT_FALSE(label->openExternalLinks());
  }
  box->hide();
}

TEST_F(ShazamCoordinatorTest, theAlertButtonsOpenTheirLinks) {
  struct Case {
    const char* answer;
    std::optional<QUrl> appleMusic;
    QList<QUrl> opened;
  };
  const QUrl spotify("https://open.spotify.test/search/A%20T");
  const QUrl apple("https://music.test/a");
  // Pairs each clicked button, with or without an Apple Music URL, with the URLs expected to open;
  // "ok" opens nothing.
  const Case cases[] = {
      {"spotify", apple, {spotify}},
      {"appleMusic", apple, {apple}},
      {"appleMusic", std::nullopt, {}},
      {"ok", apple, {}},
  };
  auto manager = makeManager({});
  auto coordinator = makeCoordinator(*manager);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    opened.clear();
    answer = QString::fromLatin1(c.answer);
    // showMatchAlert runs runAlert and acts on the returned button before it returns, so `opened`
    // can be checked straight away.
    coordinator->showMatchAlert({QStringLiteral("T"), QStringLiteral("A"), std::nullopt, c.appleMusic, spotify});
    EXPECT_EQ(opened, c.opened);
  }
}

TEST_F(ShazamCoordinatorTest, cameraSizedCoverIsShownAndOneTooLargeToDecodeIsLeftOut) {
  // Just past the decoder's bound at full size (17 MB), a baseline JPEG decoded at an eighth.
  QImage camera(2400, 1800, QImage::Format_Grayscale8);
  camera.fill(90);
  server.setReply("/camera.jpg", 200, encoded(camera, "JPEG"), "image/jpeg");
  QImage huge(2049, 2048, QImage::Format_Mono);  // one column past the bound, a few kilobytes sent
  huge.fill(0);
  server.setReply("/huge.png", 200, encoded(huge, "PNG"), "image/png");
  // Each alert waits for its settle, so a cover that fails to decode still lets its alert finish,
  // just with an empty view.
  waitForArtwork = true;
  auto manager = makeManager({});
  auto coordinator = makeCoordinator(*manager);

  for (const char* path : {"/camera.jpg", "/huge.png"}) {
    coordinator->showMatchAlert(
        {QStringLiteral("T"), QStringLiteral("A"), server.url(QString::fromLatin1(path)), {}, QUrl("https://x.test")});
  }
  // Both alerts were shown synchronously, one after the other, before this line.
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_TRUE(alerts[0].artworkFilledIn);
  EXPECT_TRUE(alerts[1].hasArtwork);
  EXPECT_FALSE(alerts[1].artworkFilledIn);
}

TEST_F(ShazamCoordinatorTest, theArtworkFillsInWhileTheAlertIsUp) {
  server.setReply("/cover.png", 200, pngBytes(), "image/png");
  // A 404 whose body is not an image.
  server.setReply("/broken.png", 404, "not an image", "text/plain");
  waitForArtwork = true;
  auto manager = makeManager({});
  auto coordinator = makeCoordinator(*manager);

  coordinator->showMatchAlert(
      {QStringLiteral("T"), QStringLiteral("A"), server.url(QStringLiteral("/cover.png")), {}, QUrl("https://x.test")});
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].hasArtwork);
  EXPECT_TRUE(alerts[0].artworkFilledIn);

  // Neither a failed request nor a body that is no image holds the alert back or fills the view.
  waitForArtwork = false;
  // Shown without waiting; the alert must come up even though this cover never loads.
  coordinator->showMatchAlert({QStringLiteral("T"),
                               QStringLiteral("A"),
                               server.url(QStringLiteral("/broken.png")),
                               {},
                               QUrl("https://x.test")});
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_TRUE(alerts[1].hasArtwork);
  EXPECT_FALSE(alerts[1].artworkFilledIn);

  const QPixmap rounded = ShazamCoordinator::roundedArtwork(QImage::fromData(pngBytes()));
  // 64x48 scaled to a width of 220 keeps 4:3, giving a height of 165.
  EXPECT_EQ(rounded.width(), 220) << "scaled up to the view, proportions kept";
  EXPECT_EQ(rounded.height(), 165);
  EXPECT_EQ(rounded.toImage().pixelColor(0, 0).alpha(), 0) << "corners are cut round";
}

TEST_F(ShazamCoordinatorTest, noResultShowsTheNoMatchAlertOrSaysThatNoRecognizerIsSetUp) {
  // A miss, then a match with no items; the manager treats the empty match as no result, so the
  // alert is "No match".
  auto missing = makeManager({{Result::noMatch(), {}}, {Result::match({}), {}}});
  auto coordinator = makeCoordinator(*missing);
  coordinator->identify();
  ASSERT_TRUE(platform::testing::waitUntil([&] { return alerts.size() == 1; }));
  EXPECT_EQ(alerts[0].text, QStringLiteral("No match"));
  EXPECT_EQ(alerts[0].buttons.size(), 1);

  // A recognizer that reports itself unavailable leads to the setup alert instead of "No match".
  ShazamManager unavailable([] { return std::make_unique<platform::UnavailableSongRecognizer>(); },
                            QUrl("https://open.spotify.test"), &std::chrono::steady_clock::now, [](const QString&) {});
  auto second = makeCoordinator(unavailable);
  // Set so the setup alert can name the settings file to edit.
  second->settingsFilePath = QStringLiteral("/home/ada/.config/Driftdial/defaults.json");
  second->identify();
  ASSERT_TRUE(platform::testing::waitUntil([&] { return alerts.size() == 2; }));
  EXPECT_EQ(alerts[1].text, QStringLiteral("Song recognition is not set up"));
  EXPECT_TRUE(alerts[1].informativeText.contains(QStringLiteral("\"songRecognizerCommand\"")));
  EXPECT_TRUE(alerts[1].informativeText.contains(QStringLiteral(" /home/ada/.config/Driftdial/defaults.json")))
      << "names the file: " << alerts[1].informativeText.toStdString();
  // Neither a miss nor an unavailable recognizer adds an entry.
  EXPECT_TRUE(storedWishlist().empty());
}

TEST_F(ShazamCoordinatorTest, aSecondPressWhileListeningShowsNoMatchAndStartsNothing) {
  int made = 0;
  ShazamManager manager(
      [&made] {
        ++made;
        // The 100 ms answer delay keeps the first recognition running when the second press comes.
        return std::make_unique<ScriptedSongRecognizer>(
            std::deque<ScriptedSongRecognizer::Step>{
                {Result::match({{QStringLiteral("T"), QStringLiteral("A"), {}, {}}}), {}}},
            nullptr, 100ms);
      },
      QUrl("https://open.spotify.test"), &std::chrono::steady_clock::now, [](const QString&) {});
  auto coordinator = makeCoordinator(manager);
  coordinator->identify();
  coordinator->identify();
  // The second identify gets an empty outcome synchronously, shown as "No match" before the real
  // result.
  ASSERT_EQ(alerts.size(), 1u) << "the second press is answered at once";
  EXPECT_EQ(alerts[0].text, QStringLiteral("No match"));
  ASSERT_TRUE(platform::testing::waitUntil([&] { return alerts.size() == 2; }));
  EXPECT_EQ(alerts[1].text, QStringLiteral("T"));
  // The second press built no recognizer; only the first run's match is stored.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(storedWishlist().size(), 1u);
}

TEST_F(ShazamCoordinatorTest, aCoordinatorGoneBeforeTheOutcomePresentsNothing) {
  // The 20 ms delay lets the coordinator be destroyed before the outcome arrives.
  auto manager = makeManager({{Result::match({{QStringLiteral("T"), QStringLiteral("A"), {}, {}}}), {}}}, 20ms);
  auto coordinator = makeCoordinator(*manager);
  coordinator->identify();
  coordinator.reset();
  // Waits on the manager, because with the coordinator gone nothing else signals the end.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return !manager->isIdentifying; }));
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(storedWishlist().empty());
}

}  // namespace shazam_coordinator_tests
}  // namespace
