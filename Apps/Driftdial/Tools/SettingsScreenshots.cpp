// Writes a PNG of each settings pane, of the Connections pane with Apple Music
// off after a Connect… that no browser opened, and of the song-match and login
// alerts into the folder given as the only argument. Runs against in-memory
// settings and a small catalogue, so it needs a display but nothing else
// (scripts/screenshots runs it under the test sandbox's Xvfb, where xdg-open
// finds no browser).
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include <iostream>

#include "Driftdial/App/LoginAlertPresenter.hpp"
#include "Driftdial/Recognition/ShazamCoordinator.hpp"
#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Services/LastFMScrobbler.hpp"
#include "Driftdial/Services/SpotifySaver.hpp"
#include "Driftdial/Settings/ConnectionsSettingsView.hpp"
#include "Driftdial/Settings/SettingsKeys.hpp"
#include "Driftdial/Settings/SettingsWindowController.hpp"
#include "Driftdial/Support/Strings.hpp"
#include "DriftdialCore/Library/EmbeddedChannels.hpp"
#include "Platform/Desktop/UrlOpener.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Keychain/Testing/InMemoryKeychain.hpp"
#include "Platform/LoginItem/Testing/FakeLoginItem.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace {

using namespace driftdial;

// Sizes the widget to its hint, lets queued events run, grabs it and writes folder/name.png, the
// format following the .png suffix. It prints and returns the outcome. Callers write `save(...) &&
// ok`, so every shot is still taken after an earlier failure and any failure sticks.
bool save(QWidget& widget, const QDir& folder, const QString& name) {
  widget.adjustSize();
  // Without this the grab could catch the widget before the layout and repaints queued by show()
  // and adjustSize() have run.
  QApplication::processEvents();
  const QString path = folder.filePath(name + QStringLiteral(".png"));
  const bool written = widget.grab().save(path);
  std::cout << (written ? "wrote " : "could not write ") << path.toStdString() << '\n';
  return written;
}

// A stand-in cover: a gradient square with a note, so the rounded corners show.
QImage sampleArtwork() {
  // 400×400 with alpha. The gradient runs corner to corner under a white note 180 px high.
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

// Returns at most `limit` entries, taken in row order, newest first. Ids count down from 100, and
// entry `id` is dated 7·(101 − id) minutes ago: 100 → 7 min, 99 → 14 min, 96 → 35 min. A limit of
// 3 gives ids 100–98; a limit of 0 or less gives none. The row with empty text is a channel
// without song metadata.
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

// Runs the event loop until `done` or the deadline; says whether it was done.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  // Each pass checks `done`, then waits up to 50 ms for events and handles them. done() is asked
  // once more after the loop, so a condition met on the last pass still counts.
  QDeadlineTimer timer(deadline);
  while (!done() && !timer.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return done();
}

// The Connections pane of a copy without a catalogue address, after Connect… of
// Last.fm and Spotify on a desktop whose opener found no browser.
bool shootMissingServices(const QDir& folder, const std::vector<Country>& catalogue) {
  // This second settings window gets its own defaults, login item, keychain and HTTP client rather
  // than main's.
  platform::UserDefaults defaults{QString()};
  platform::testing::FakeLoginItem loginItem;
  platform::testing::InMemoryKeychain secrets;
  KeychainStore keychain(secrets, defaults);
  platform::HttpClient http;
  const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
  // Both services get the system URL opener, so Connect… really asks the desktop to open a login
  // page. The notices that follow when nothing opens are what the second shot records.
  LastFMScrobbler lastfm({QUrl(QStringLiteral("https://ws.audioscrobbler.com/2.0/")),
                          QUrl(QStringLiteral("https://www.last.fm/api/auth/")), key, key},
                         http, keychain, defaults, platform::UrlOpener::system());
  const QUrl accounts(QStringLiteral("https://accounts.spotify.com"));
  SpotifySaver spotify({accounts, accounts, accounts, key, key}, http, keychain, defaults,
                       platform::UrlOpener::system());
  ConnectionsSettingsView::Services services;
  services.lastfmStartAuth = [&] { return lastfm.startAuth(); };
  services.spotifyStartAuth = [&] { return spotify.startAuth(); };
  // Spotify reports itself configured, and Apple Music reports itself not configured but
  // authorized; the first shot is named after this state.
  services.spotifyIsConfigured = [] { return true; };
  services.appleMusicIsConfigured = [] { return false; };
  services.appleMusicIsAuthorized = [] { return true; };
  // Its lambdas capture catalogue, lastfm and spotify by reference. These are declared above the
  // controller, so they outlive it.
  SettingsWindowController controller(SettingsWindowController::Dependencies{defaults,
                                                                             loginItem,
                                                                             keychain,
                                                                             [&] { return catalogue; },
                                                                             &Locale::current,
                                                                             [] { return true; },
                                                                             services,
                                                                             &sampleHistory,
                                                                             {}});
  controller.show();
  controller.selectTab(QStringLiteral("connections"));
  auto* pane = qobject_cast<ConnectionsSettingsView*>(controller.pane(QStringLiteral("connections")));
  // Without a Connections pane, no shot is taken and the run counts as failed.
  if (pane == nullptr) return false;
  // Taken before any click, so it shows the pane as it opens.
  bool ok = save(controller.window(), folder, QStringLiteral("settings-connections-apple-music-off"));
  // Each click reaches the service's startAuth through the lambdas in `services`.
  pane->lastfmButton().click();
  pane->spotifyButton().click();
  // Waits up to 15 s for both login notices. If they never show, only a warning is printed, and
  // the second shot is still written.
  if (!waitFor([&] { return pane->lastfmLoginNotice().isVisible() && pane->spotifyLoginNotice().isVisible(); },
               std::chrono::seconds(15))) {
    std::cerr << "a browser opened the login pages: the shot shows no address to open by hand\n";
  }
  ok = save(controller.window(), folder, QStringLiteral("settings-connections-no-browser")) && ok;
  controller.window().hide();
  return ok;
}

}  // namespace

// Exits with 2 on a wrong argument count, 1 if any PNG could not be written, and 0 otherwise.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: driftdial-settings-screenshots <folder>\n";
    return 2;
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  // Creates the folder and any missing parents. The result is not checked, so a folder that can't
  // be made shows up as failed saves.
  folder.mkpath(QStringLiteral("."));

  // Seeds what the panes display: home country, a 60-minute buffer, notifications on, five hotkey
  // slots with the third and fifth empty, and a Last.fm user name.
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

  // Loaded once. Both settings windows read it through lambdas that capture it by reference.
  const std::vector<Country> catalogue = embeddedChannels();
  // As the bundled endpoints set it up: the catalogue is there and needs no account.
  ConnectionsSettingsView::Services connections;
  // Only the Apple Music checks are set here; the other service callbacks keep their defaults.
  connections.appleMusicIsConfigured = [] { return true; };
  connections.appleMusicIsAuthorized = [] { return true; };
  SettingsWindowController controller(SettingsWindowController::Dependencies{
      defaults,
      loginItem,
      keychain,
      [&] { return catalogue; },
      &Locale::current,
      [] { return true; },
      connections,
      &sampleHistory,
      {},
  });
  controller.show();
  bool ok = true;
  // One PNG per tab, named settings-<tab id>, in the order tabIdentifiers() gives.
  for (const QString& id : controller.tabIdentifiers()) {
    controller.selectTab(id);
    ok = save(controller.window(), folder, QStringLiteral("settings-") + id) && ok;
  }
  controller.window().hide();
  ok = shootMissingServices(folder, catalogue) && ok;

  const auto localize = [](const QString& key) { return Strings::localized(key); };
  // Two login alerts: the connected one carries a user name for its text, and the failed one
  // carries none.
  for (const auto& [name, alert] :
       {std::pair{"login-connected-alert",
                  LoginAlert{"lastfm_connected_title", "lastfm_connected_body", QStringLiteral("anna_listens")}},
        std::pair{"login-failed-alert", LoginAlert{"lastfm_failed_title", "lastfm_failed_body", std::nullopt}}}) {
    // Built by the presenter's own factory with the app's localisation, so the shot shows that
    // factory's text and layout.
    auto box = MessageBoxLoginAlertPresenter::makeAlert(alert, localize);
    box->show();
    ok = save(*box, folder, QString::fromLatin1(name)) && ok;
  }

  ShazamManager::ShazamResult match{QStringLiteral("Here Comes the Sun"), QStringLiteral("The Beatles"),
                                    QUrl("https://img.test/cover.png"), QUrl("https://music.test/song"),
                                    QUrl("https://open.spotify.com/search/The%20Beatles%20Here%20Comes%20the%20Sun")};
  auto alert = ShazamCoordinator::makeMatchAlert(match);
  // When the alert has a label named "artwork", it gets the gradient drawn above, passed through
  // roundedArtwork(), so the shot's cover does not come from the cover URL. Without such a label,
  // the alert is shot as built.
  if (auto* artwork = alert->findChild<QLabel*>(QStringLiteral("artwork"))) {
    artwork->setPixmap(ShazamCoordinator::roundedArtwork(sampleArtwork()));
  }
  alert->show();
  ok = save(*alert, folder, QStringLiteral("match-alert")) && ok;
  // Taken off screen before the next alerts are shown and grabbed.
  alert->hide();

  auto noMatch = ShazamCoordinator::makeMessageAlert("shazam_no_match", "shazam_no_match_body");
  noMatch->show();
  ok = save(*noMatch, folder, QStringLiteral("no-match-alert")) && ok;
  // This variant passes the defaults file path as an extra argument for the alert's text.
  auto notSetUp = ShazamCoordinator::makeMessageAlert("shazam_not_configured", "shazam_not_configured_body",
                                                      {platform::UserDefaults::defaultFilePath()});
  notSetUp->show();
  ok = save(*notSetUp, folder, QStringLiteral("recognizer-not-set-up-alert")) && ok;
  return ok ? 0 : 1;
}
