#include "WrenlightCore/Shell/StatusItem.hpp"

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace wrenlight {

StatusItem::StatusItem() {
  // A left click opens the menu too, as on a menu bar.
  QObject::connect(&trayIcon_, &QSystemTrayIcon::activated, &trayIcon_, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) performClick();
  });
}

StatusItem::~StatusItem() {
  trayIcon_.hide();
  trayIcon_.setContextMenu(nullptr);
}

void StatusItem::setImage(const QImage& image) {
  image_ = image;
  trayIcon_.setIcon(QIcon(QPixmap::fromImage(image)));
  // Shown once it has something to show (a tray refuses an icon without an image).
  if (!image.isNull()) trayIcon_.show();
}

void StatusItem::setTitle(const QString& title) {
  title_ = title;
  trayIcon_.setToolTip(title.trimmed());
}

void StatusItem::setMenu(std::unique_ptr<QMenu> menu) {
  if (menu_) {
    menu_->hide();
    // The old menu may be the sender of the action that is replacing it.
    menu_.release()->deleteLater();
  }
  menu_ = std::move(menu);
  trayIcon_.setContextMenu(menu_.get());
}

void StatusItem::performClick() {
  if (!menu_) return;
  const QRect icon = trayIcon_.geometry();
  menu_->popup(icon.isValid() ? icon.bottomLeft() : QCursor::pos());
}

}  // namespace wrenlight
