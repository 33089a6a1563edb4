#include "Driftdial/CatalogueWindow.hpp"

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace driftdial {

CatalogueWindow::CatalogueWindow() {
  tree_.setHeaderLabels({QStringLiteral("Driftdial")});
  tree_.resize(360, 560);
}

void CatalogueWindow::fill() {
  menu_.clear();
  tree_.clear();
  menu_.addSeparator();
  menu_.addAction(QStringLiteral("Quit"), qApp, &QApplication::quit);
}

void CatalogueWindow::start() {
  fill();
  tray_.setIcon(qApp->style()->standardIcon(QStyle::SP_MediaPlay));
  tray_.setToolTip(QStringLiteral("Driftdial"));
  tray_.setContextMenu(&menu_);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_.show();
  } else {
    tree_.show();
  }
}

}  // namespace driftdial
