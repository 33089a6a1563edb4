// Writes a PNG of each settings pane and of the song-match alert into the folder
// given as the only argument. Runs against in-memory settings and a small
// catalogue, so it needs a display but nothing else (scripts/screenshots runs it
// under the test sandbox's Xvfb).
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>

#include <iostream>

#include "Driftdial/Recognition/ShazamCoordinator.hpp"
#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Settings/SettingsKeys.hpp"
#include "Driftdial/Settings/SettingsWindowController.hpp"
#include "DriftdialCore/Library/EmbeddedChannels.hpp"
#include "Platform/Keychain/Testing/InMemoryKeychain.hpp"
#include "Platform/LoginItem/Testing/FakeLoginItem.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace {

using namespace driftdial;

bool save(QWidget& widget, const QDir& folder, const QString& name) {
  widget.adjustSize();
  QApplication::processEvents();
  const QString path = folder.filePath(name + QStringLiteral(".png"));
  const bool written = widget.grab().save(path);
  std::cout << (written ? "wrote " : "could not write ") << path.toStdString() << '\n';
  return written;
}

// A stand-in cover: a gradient square with a note, so the rounded corners show.
QImage sampleArtwork() {
  QImage image(400, 400, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 400, 400);
  gradient.setColorAt(0, QColor(0x2b, 0x59, 0xc3));
  gradient.setColorAt(1, QColor(0xd1, 0x4b, 0x8f));
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(180);
  painter.setFont(font);
  painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("♪"));
  return image;
}

std::vector<HistoryEntry> sampleHistory(int limit) {
  const auto now = std::chrono::system_clock::now();
  const std::vector<std::tuple<const char*, const char*, const char*>> rows = {
      {"🇸🇪", "P3", "Robyn — Dancing On My Own"},
      {"🇬🇧", "BBC Radio 6 Music", "Khruangbin — Time (You and I)"},
      {"🇳🇴", "NRK P1+", ""},
      {"🇬🇧", "BBC Hereford & Worcester", "The Beatles — Here Comes the Sun"},
      {"🇩🇰", "DR P6 Beat", "Efterklang — Vælv"},
  };
  std::vector<HistoryEntry> entries;
  std::int64_t id = 100;
  for (const auto& [flag, channel, metadata] : rows) {
    if (int(entries.size()) >= limit) break;
    entries.push_back({id, now - std::chrono::minutes(7 * (100 - id + 1)), "x", channel, flag, metadata});
    --id;
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: driftdial-settings-screenshots <folder>\n";
    return 2;
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  folder.mkpath(QStringLiteral("."));

  platform::UserDefaults defaults{QString()};
  defaults.setString(SettingsKeys::homeCountry, QStringLiteral("SE"));
  defaults.setInteger(SettingsKeys::bufferSizeMinutes, 60);
  defaults.setBool(SettingsKeys::notificationsEnabled, true);
  defaults.setStringArray(QStringLiteral("hotkeyChannels"), {QStringLiteral("se_p1"), QStringLiteral("se_p3"),
                                                             QString(), QStringLiteral("no_nrk_p1"), QString()});
  defaults.setString(SettingsKeys::lastfmUsername, QStringLiteral("anna_listens"));
  platform::testing::FakeLoginItem loginItem;
  loginItem.enabled = true;
  platform::testing::InMemoryKeychain secrets;
  KeychainStore keychain(secrets, defaults);

  const std::vector<Country> catalogue = embeddedChannels();
  SettingsWindowController controller(SettingsWindowController::Dependencies{
      defaults,
      loginItem,
      keychain,
      [&] { return catalogue; },
      &Locale::current,
      [] { return true; },
      {},
      &sampleHistory,
      {},
  });
  controller.show();
  bool ok = true;
  for (const QString& id : controller.tabIdentifiers()) {
    controller.selectTab(id);
    ok = save(controller.window(), folder, QStringLiteral("settings-") + id) && ok;
  }
  controller.window().hide();

  ShazamManager::ShazamResult match{QStringLiteral("Here Comes the Sun"), QStringLiteral("The Beatles"),
                                    QUrl("https://img.test/cover.png"), QUrl("https://music.test/song"),
                                    QUrl("https://open.spotify.com/search/The%20Beatles%20Here%20Comes%20the%20Sun")};
  auto alert = ShazamCoordinator::makeMatchAlert(match);
  if (auto* artwork = alert->findChild<QLabel*>(QStringLiteral("artwork"))) {
    artwork->setPixmap(ShazamCoordinator::roundedArtwork(sampleArtwork()));
  }
  alert->show();
  ok = save(*alert, folder, QStringLiteral("match-alert")) && ok;
  alert->hide();

  auto noMatch = ShazamCoordinator::makeMessageAlert("shazam_no_match", "shazam_no_match_body");
  noMatch->show();
  ok = save(*noMatch, folder, QStringLiteral("no-match-alert")) && ok;
  auto notSetUp = ShazamCoordinator::makeMessageAlert("shazam_not_configured", "shazam_not_configured_body",
                                                      {platform::UserDefaults::defaultFilePath()});
  notSetUp->show();
  ok = save(*notSetUp, folder, QStringLiteral("recognizer-not-set-up-alert")) && ok;
  return ok ? 0 : 1;
}
