#include "Driftdial/App/CatalogueWindow.hpp"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QStyle>

#include "Driftdial/Playback/AudioPlayer.hpp"
#include "Driftdial/Library/ChannelStore.hpp"
#include "DriftdialCore/Library/CountryDetection.hpp"
#include "DriftdialCore/Library/Locale.hpp"

namespace driftdial {

namespace {
constexpr int kChannelIdRole = Qt::UserRole;
}

CatalogueWindow::CatalogueWindow() {
  tree_.setHeaderLabels({QStringLiteral("Driftdial")});
  tree_.resize(360, 560);
  connect(&tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const QString id = item->data(0, kChannelIdRole).toString();
    if (!id.isEmpty()) play(id.toStdString());
  });
}

CatalogueWindow::~CatalogueWindow() = default;

AudioPlayer& CatalogueWindow::player() {
  if (!player_) player_ = std::make_unique<AudioPlayer>();
  return *player_;
}

void CatalogueWindow::play(const std::string& channelId) {
  for (const Country& country : ChannelStore::shared().countries()) {
    for (const Channel& channel : country.channels) {
      if (channel.id == channelId) return player().play(channel, country);
    }
  }
}

void CatalogueWindow::fill() {
  menu_.clear();
  tree_.clear();
  // Home country first, the rest in catalogue order.
  const std::string home = CountryDetection::detectHomeCountry(Locale::current());
  const auto& countries = ChannelStore::shared().countries();
  std::vector<const Country*> ordered;
  for (const Country& country : countries) {
    if (country.code == home)
      ordered.insert(ordered.begin(), &country);
    else
      ordered.push_back(&country);
  }
  for (const Country* countryPointer : ordered) {
    const Country& country = *countryPointer;
    const auto title = QString::fromStdString(country.flag + " " + country.broadcaster);
    QMenu* submenu = menu_.addMenu(title);
    auto* section = new QTreeWidgetItem(&tree_, {title});
    for (const Channel& channel : country.channels) {
      const auto id = channel.id;
      submenu->addAction(QString::fromStdString(channel.name), this, [this, id] { play(id); });
      auto* row = new QTreeWidgetItem(section, {QString::fromStdString(channel.name)});
      row->setData(0, kChannelIdRole, QString::fromStdString(id));
    }
    section->setExpanded(country.code == home);
  }
  menu_.addSeparator();
  menu_.addAction(QStringLiteral("Pause"), this, [this] {
    if (player_) player_->pause();
  });
  menu_.addAction(QStringLiteral("Resume"), this, [this] {
    if (player_) player_->resume();
  });
  menu_.addSeparator();
  menu_.addAction(QStringLiteral("Quit"), qApp, &QApplication::quit);
}

void CatalogueWindow::start() {
  QPointer<CatalogueWindow> self(this);
  ChannelStore::shared().onUpdate = [self] {
    if (self) self->fill();
  };
  fill();
  ChannelStore::shared().refreshFromServer();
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
