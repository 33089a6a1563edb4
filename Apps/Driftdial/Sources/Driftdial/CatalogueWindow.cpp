/*
 * Builds a tray menu and a tree window from the built-in channel table, each listing a country's
 * channels under a flag-and-broadcaster heading, with the detected home country first. start()
 * fills both, then shows the tray icon when a system tray is available and the tree window
 * otherwise. The menu's channel entries are disabled, so Quit is its only working action.
 */
#include "Driftdial/CatalogueWindow.hpp"

#include <QApplication>
#include <QIcon>
#include <QStyle>

#include "DriftdialCore/CountryDetection.hpp"
#include "DriftdialCore/EmbeddedChannels.hpp"
#include "DriftdialCore/Locale.hpp"

namespace driftdial {

CatalogueWindow::CatalogueWindow() {
  tree_.setHeaderLabels({QStringLiteral("Driftdial")});
  tree_.resize(360, 560);
}

void CatalogueWindow::fill() {
  // Clearing first means a second call rebuilds the menu and tree rather than appending to them.
  menu_.clear();
  tree_.clear();
  // Home country first, the rest in catalogue order.
  const std::string home = CountryDetection::detectHomeCountry(Locale::current());
  std::vector<const Country*> ordered;
  for (const Country& country : embeddedChannels()) {
    // The home match goes to the front and the rest keep catalogue order; if two countries shared
    // the home code, the later one would end up first.
    if (country.code == home) ordered.insert(ordered.begin(), &country);
    else ordered.push_back(&country);
  }
  for (const Country* countryPointer : ordered) {
    const Country& country = *countryPointer;
    const auto title = QString::fromStdString(country.flag + " " + country.broadcaster);
    QMenu* submenu = menu_.addMenu(title);
    auto* section = new QTreeWidgetItem(&tree_, {title});
    for (const Channel& channel : country.channels) {
      submenu->addAction(QString::fromStdString(channel.name))->setEnabled(false);
      new QTreeWidgetItem(section, {QString::fromStdString(channel.name)});
    }
    // Only the home country's section starts expanded.
    section->setExpanded(country.code == home);
  }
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
