#include "Driftdial/Recognition/ShazamCoordinator.hpp"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QCoroFuture>

#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/Library/WishlistManager.hpp"
#include "Platform/Desktop/PlainTextMessageBox.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {

namespace {

constexpr auto kArtworkTimeout = std::chrono::seconds(30);  // the whole download, long enough for the 8 MB cap
// Cover art is a few hundred kilobytes; a larger answer is not an image we want.
constexpr qint64 kMaxArtworkBytes = 8 * 1024 * 1024;

// The message line in bold over the informative text, wide enough not to wrap every few words.
void styleTexts(QMessageBox& box) {
  if (auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
  }
  if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    informative->setMinimumWidth(280);
  }
}

QAbstractButton* execAlert(QMessageBox& box) {
  box.exec();
  return box.clickedButton();
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

ShazamCoordinator::ShazamCoordinator(QObject* parent)
    : ShazamCoordinator(
          ShazamManager::shared(), WishlistManager::shared(), platform::HttpClient::shared(), &execAlert,
          [](const QUrl& url) { QDesktopServices::openUrl(url); }, parent) {
  settingsFilePath = platform::UserDefaults::shared().filePath();
}

ShazamCoordinator::ShazamCoordinator(ShazamManager& manager, WishlistManager& wishlist, platform::HttpClient& http,
                                     AlertRunner runAlert, UrlOpener openURL, QObject* parent)
    : QObject(parent),
      manager_(manager),
      wishlist_(wishlist),
      http_(http),
      runAlert_(std::move(runAlert)),
      openURL_(std::move(openURL)) {}

void ShazamCoordinator::identify() {
  QPointer<ShazamCoordinator> self(this);
  manager_.identify([self](const ShazamManager::Outcome& outcome) {
    if (self) self->present(outcome);
  });
}

void ShazamCoordinator::present(const ShazamManager::Outcome& outcome) {
  if (!outcome.result) {
    const auto alert = outcome.recognizerUnavailable
                           ? makeMessageAlert("shazam_not_configured", "shazam_not_configured_body",
                                              {QDir::toNativeSeparators(settingsFilePath)})
                           : makeMessageAlert("shazam_no_match", "shazam_no_match_body");
    runAlert_(*alert);
    return;
  }
  const auto& result = *outcome.result;
  WishlistEntry entry;
  entry.id = Uuid::random();
  entry.date = std::chrono::system_clock::now();
  entry.title = utf8(result.title);
  entry.artist = utf8(result.artist);
  entry.channelName = utf8(currentChannelName ? currentChannelName() : QString());
  if (result.appleMusicURL) entry.appleMusicURL = utf8(result.appleMusicURL->toString(QUrl::FullyEncoded));
  entry.spotifyURL = utf8(result.spotifySearchURL.toString(QUrl::FullyEncoded));
  wishlist_.add(std::move(entry));
  showMatchAlert(result);
}

std::unique_ptr<QMessageBox> ShazamCoordinator::makeMessageAlert(const char* messageKey, const char* informativeKey,
                                                                 const QStringList& arguments) {
  auto box = std::make_unique<QMessageBox>();
  box->setIcon(QMessageBox::Information);
  platform::setPlainTexts(*box, Strings::localized(messageKey), Strings::format(informativeKey, arguments));
  box->setStandardButtons(QMessageBox::Ok);
  styleTexts(*box);
  return box;
}

std::unique_ptr<QMessageBox> ShazamCoordinator::makeMatchAlert(const ShazamManager::ShazamResult& result) {
  auto box = std::make_unique<QMessageBox>();
  // The recognizer's texts are outside text: shown as they are, never as markup or links.
  platform::setPlainTexts(*box, result.title, result.artist);
  // Texts are set literally: "&" in a name is not a mnemonic.
  const auto literal = [](const char* text) { return QString::fromUtf8(text).replace('&', QStringLiteral("&&")); };
  // One role for all three keeps them in this order whatever the desktop's button layout.
  box->addButton(literal("Spotify"), QMessageBox::ActionRole)->setObjectName(QStringLiteral("spotify"));
  box->addButton(literal("Apple Music"), QMessageBox::ActionRole)->setObjectName(QStringLiteral("appleMusic"));
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::ActionRole);
  ok->setObjectName(QStringLiteral("ok"));
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  styleTexts(*box);
  if (result.artworkURL) {
    auto* view = new QLabel(box.get());
    view->setObjectName(QStringLiteral("artwork"));
    view->setFixedSize(kArtworkSide, kArtworkSide);
    view->setAlignment(Qt::AlignCenter);
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
      // Below the texts, above the buttons: where the platform puts an accessory view.
      const int buttonsRow = grid->rowCount() - 1;
      QLayoutItem* buttons = grid->itemAtPosition(buttonsRow, 0);
      if (buttons) grid->removeItem(buttons);
      grid->addWidget(view, buttonsRow, 0, 1, grid->columnCount(), Qt::AlignHCenter);
      if (buttons) grid->addItem(buttons, buttonsRow + 1, 0, 1, grid->columnCount());
    }
  }
  return box;
}

QPixmap ShazamCoordinator::roundedArtwork(const QImage& image) {
  const QSize side(kArtworkSide, kArtworkSide);
  const QImage scaled = image.scaled(side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPixmap pixmap(scaled.size());
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(scaled.size())), kArtworkCornerRadius, kArtworkCornerRadius);
  painter.setClipPath(clip);
  painter.drawImage(0, 0, scaled);
  return pixmap;
}

void ShazamCoordinator::showMatchAlert(const ShazamManager::ShazamResult& result) {
  const auto alert = makeMatchAlert(result);
  if (result.artworkURL) {
    loadArtwork(*result.artworkURL, alert->findChild<QLabel*>(QStringLiteral("artwork")));
  }
  const QAbstractButton* clicked = runAlert_(*alert);
  const QString response = clicked ? clicked->objectName() : QString();
  if (response == QLatin1String("spotify")) {
    openURL_(result.spotifySearchURL);
  } else if (response == QLatin1String("appleMusic") && result.appleMusicURL) {
    openURL_(*result.appleMusicURL);
  }
}

QCoro::Task<> ShazamCoordinator::loadArtwork(QUrl url, QPointer<QLabel> view) {
  QPointer<ShazamCoordinator> self(this);
  auto request = platform::HttpRequest::get(std::move(url));
  request.timeout = kArtworkTimeout;
  request.maxBodyBytes = kMaxArtworkBytes;
  // A body whose first bytes the decoder would refuse is not read on.
  request.screenBody = wrenlight::PictureDecoder::bodyScreen(QSize(kArtworkSide, kArtworkSide));
  // Any answer is tried as an image, whatever its status; the view may be gone by then.
  auto sending = http_.send(std::move(request));
  platform::HttpResponse response = co_await sending;
  if (!self) co_return;
  if (view && response.hasResponse()) {
    auto decoding = artworkDecoder_.decodeLater(std::move(response.body), QSize(kArtworkSide, kArtworkSide));
    const auto artwork = co_await decoding;
    if (!self) co_return;
    if (view && artwork.outcome == wrenlight::PictureDecoder::Outcome::decoded) {
      view->setPixmap(roundedArtwork(artwork.image));
    }
  }
  emit artworkSettled();
}

}  // namespace driftdial
