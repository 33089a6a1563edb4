#pragma once

#include <QImage>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

namespace wrenlight {

// The application's item in the desktop's tray: an image, a title and a menu.
// Trays draw no text beside the icon, so the title is shown as the icon's tool
// tip. Clicking the icon (or performClick()) opens the menu at the icon.
//
// Main thread only. Owns its menu; setMenu() drops the previous one whole
// (later, so a menu whose action is running can replace itself).
class StatusItem {
 public:
  StatusItem();
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  void setImage(const QImage& image);
  const QImage& image() const { return image_; }
  void setTitle(const QString& title);
  const QString& title() const { return title_; }

  void setMenu(std::unique_ptr<QMenu> menu);
  QMenu* menu() const { return menu_.get(); }

  // Opens the menu as a click on the icon would.
  void performClick();

  QSystemTrayIcon& trayIcon() { return trayIcon_; }

 private:
  QSystemTrayIcon trayIcon_;
  QImage image_;
  QString title_;
  std::unique_ptr<QMenu> menu_;
};

}  // namespace wrenlight
