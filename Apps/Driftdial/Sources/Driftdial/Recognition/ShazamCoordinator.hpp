#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

#include <QCoroTask>

#include "Driftdial/Recognition/ShazamManager.hpp"
#include "WrenlightCore/PictureDecoder.hpp"
#include "WrenlightCore/PictureWorker.hpp"

class QAbstractButton;
class QLabel;
class QMessageBox;

namespace platform {
class HttpClient;
}

namespace driftdial {

class WishlistManager;

// The panel's recognition button: starts a recognition through ShazamManager and
// presents its outcome. A match is added to the wishlist (every time, repeats
// too) and shown in an alert with the artwork and the buttons "Spotify",
// "Apple Music" and "OK"; anything else shows the no-match alert, or, when the
// desktop has no recognizer configured, an alert that says so.
//
// Main thread. Alerts run modally through `runAlert` (tests answer them
// without a user); the artwork loads while the match alert is up, is decoded
// at the view's size in the decoder process (PictureWorker: a cover too large
// to decode within its bounds leaves the view empty) and is dropped when it
// arrives after the alert closed.
class ShazamCoordinator : public QObject {
  Q_OBJECT
 public:
  // Shows the alert modally and answers the button the user clicked (or null).
  using AlertRunner = std::function<QAbstractButton*(QMessageBox&)>;
  using UrlOpener = std::function<void(const QUrl&)>;

  static constexpr int kArtworkSide = 220;
  static constexpr int kArtworkCornerRadius = 10;

  // Over ShazamManager::shared(), WishlistManager::shared() and the shared HTTP
  // client; alerts run with exec(), URLs open in the desktop's default handler.
  explicit ShazamCoordinator(QObject* parent = nullptr);
  ShazamCoordinator(ShazamManager& manager, WishlistManager& wishlist, platform::HttpClient& http, AlertRunner runAlert,
                    UrlOpener openURL, QObject* parent = nullptr);

  // Set by the panel: the name of the playing channel, stored with each match.
  std::function<QString()> currentChannelName = [] { return QString(); };
  // Where the user names a recognition command, for the alert that says none is set up
  // (the shared settings file with the first constructor).
  QString settingsFilePath;

  // The button's action: returns at once.
  void identify();

  void present(const ShazamManager::Outcome& outcome);
  void showMatchAlert(const ShazamManager::ShazamResult& result);

  // The alerts as shown, for present() and for screenshots. The match alert's
  // buttons are, in order, Spotify, Apple Music and OK (object names "spotify",
  // "appleMusic", "ok"); its artwork view (only
  // when the result has an artwork URL) is named "artwork".
  static std::unique_ptr<QMessageBox> makeMatchAlert(const ShazamManager::ShazamResult& result);
  // Texts are plain text; `arguments` fill the informative text's placeholders.
  static std::unique_ptr<QMessageBox> makeMessageAlert(const char* messageKey, const char* informativeKey,
                                                       const QStringList& arguments = {});
  // The image cut to the artwork's size and rounded corners.
  static QPixmap roundedArtwork(const QImage& image);

 signals:
  // An artwork load ended, whether or not it filled the view.
  void artworkSettled();

 private:
  QCoro::Task<> loadArtwork(QUrl url, QPointer<QLabel> view);

  ShazamManager& manager_;
  WishlistManager& wishlist_;
  platform::HttpClient& http_;
  AlertRunner runAlert_;
  UrlOpener openURL_;
  wrenlight::PictureWorker artworkDecoder_{QStringLiteral("artwork")};
};

}  // namespace driftdial
