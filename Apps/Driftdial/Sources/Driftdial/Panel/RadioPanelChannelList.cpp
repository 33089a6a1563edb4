// The channel list of RadioPanelController: rebuildChannelList(), its row
// builders and the row actions.
#include <QApplication>
#include <QLayoutItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/Library/ChannelStore.hpp"
#include "Driftdial/Library/FavoritesManager.hpp"
#include "Driftdial/NowPlaying/MetadataManager.hpp"
#include "Driftdial/NowPlaying/SRMetadataProvider.hpp"
#include "Driftdial/Panel/ChannelListRow.hpp"
#include "Driftdial/Panel/RadioPanelController.hpp"
#include "Driftdial/Playback/AudioPlayer.hpp"
#include "Driftdial/Playback/SleepTimer.hpp"
#include "DriftdialCore/NowPlaying/MetadataURLs.hpp"
#include "DriftdialCore/Panel/ChannelListLayout.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "WrenlightCore/RadioImageCache.hpp"

namespace driftdial {

namespace {

// Set once the welcome banner has been built while the panel is shown; after that, the layout no
// longer asks for the banner.
const QString kHasSeenWelcome = QStringLiteral("hasSeenWelcome");

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

// Collects the current stack's ChannelListRow widgets in order, skipping layout items that are not
// rows. The result is empty before the stack exists.
std::vector<ChannelListRow*> RadioPanelController::rows() const {
  std::vector<ChannelListRow*> out;
  if (stackLayout_ == nullptr) return out;
  for (int i = 0; i < stackLayout_->count(); ++i) {
    if (auto* row = dynamic_cast<ChannelListRow*>(stackLayout_->itemAt(i)->widget())) out.push_back(row);
  }
  return out;
}

void RadioPanelController::rebuildChannelList() {
  loadPanelIfNeeded();
  // Kept so that toggling a country or a star does not jump the list back to the top; it is
  // restored after the new rows are laid out.
  const int scrollPosition = scrollView_->verticalScrollBar()->value();
  // The rows are built in a new stack off screen and swapped in whole: no
  // per-row show or repaint. The old stack goes later, not now: the click that
  // asked for this rebuild may still be running inside one of its rows.
  QWidget* oldStack = scrollView_->takeWidget();
  makeStackView();
  if (oldStack != nullptr) {
    // Hidden now, so it does not show until deleteLater removes it.
    oldStack->hide();
    oldStack->deleteLater();
  }

  const std::vector<FavoriteChannel> favorites = deps_.favorites->favoriteChannels();
  const auto favoriteIds = deps_.favorites->favoriteIds();
  ChannelListLayout::Input input;
  input.countries = &deps_.channels->countries();
  input.home = homeCountry();
  // A home country chosen in the settings opens like the one found at start.
  if (input.home != knownHome_) {
    expandedCountries_.insert(input.home);
    knownHome_ = input.home;
  }
  input.query = searchQuery_.toStdString();
  input.expandedCountries = expandedCountries_;
  input.favorites = &favorites;
  input.hasSeenWelcome = deps_.defaults->boolean(kHasSeenWelcome);
  // Read once per rebuild, not once per row: every read parses the stores.
  favoriteIdsForRebuild_ = std::set<std::string>(favoriteIds.begin(), favoriteIds.end());

  for (const auto& row : ChannelListLayout::rows(input)) {
    switch (row.kind) {
      case ChannelListLayout::RowKind::welcome:
        // arg() puts the broadcaster's name in place of the localized message's placeholder.
        addWelcomeBanner(Strings::localized("welcome_message").arg(text(row.country->broadcaster)));
        // Seen only once on screen: a rebuild of the hidden list (the first
        // channel-list download) must not use it up.
        if (isShown()) deps_.defaults->setBool(kHasSeenWelcome, true);
        break;
      case ChannelListLayout::RowKind::favoritesLabel:
        addSectionLabel(QStringLiteral("\u2B50 ") + Strings::localized("favorites"));
        break;
      case ChannelListLayout::RowKind::countryHeader:
        addCountryHeader(*row.country, row.expanded);
        break;
      case ChannelListLayout::RowKind::localHeader:
        addLocalHeader(Strings::localized("local_stations"), row.count);
        break;
      case ChannelListLayout::RowKind::channel:
        addChannelRow(*row.channel, *row.country);
        break;
      case ChannelListLayout::RowKind::separator:
        addSeparator();
        break;
      case ChannelListLayout::RowKind::sleep:
        // With under a second left, the row offers the sleep menu rather than a zero countdown.
        // The action is fixed at build time, so it only switches on the next rebuild.
        if (deps_.sleepTimer->isActive() && deps_.sleepTimer->remainingSeconds() >= 1) {
          addTextRow(QStringLiteral("\U0001F319 ") +
                         text(ChannelListLayout::sleepRemainingText(deps_.sleepTimer->remainingSeconds())),
                     &RadioPanelController::cancelSleepTimer);
        } else {
          addTextRow(QStringLiteral("\U0001F319 ") + Strings::localized("sleep_timer"),
                     &RadioPanelController::showSleepMenu);
        }
        break;
      case ChannelListLayout::RowKind::settings:
        addTextRow(QStringLiteral("\u2699\uFE0F ") + Strings::localized("settings"),
                   &RadioPanelController::openSettings);
        break;
      case ChannelListLayout::RowKind::quit:
        addTextRow(Strings::localized("quit"), &RadioPanelController::quitApp);
        break;
    }
  }
  // The filled stack is swapped in at once.
  scrollView_->setWidget(stackView_);
  // Activated first, so the new rows have their sizes before the old scroll position is set, which
  // the scroll bar would otherwise clamp to the old range.
  stackLayout_->activate();
  scrollView_->verticalScrollBar()->setValue(scrollPosition);
}

// Inserts before the stack's last item, which stays after every row.
void RadioPanelController::addRow(ChannelListRow* row) { stackLayout_->insertWidget(stackLayout_->count() - 1, row); }

void RadioPanelController::addWelcomeBanner(const QString& text) {
  addRow(new ChannelListRow(ChannelListRow::Style::welcome, QStringLiteral("\U0001F44B ") + text, stackView_));
}

void RadioPanelController::addSectionLabel(const QString& text) {
  addRow(new ChannelListRow(ChannelListRow::Style::sectionLabel, text, stackView_));
}

void RadioPanelController::addCountryHeader(const Country& country, bool expanded) {
  // For example "▸ <flag> <broadcaster>  42": ▾ when expanded, ▸ when collapsed, then the number
  // of channels.
  const QString title = (expanded ? QStringLiteral("\u25BE ") : QStringLiteral("\u25B8 ")) + text(country.flag) +
                        QLatin1Char(' ') + text(country.broadcaster) + QStringLiteral("  ") +
                        QString::number(country.channels.size());
  auto* row = new ChannelListRow(ChannelListRow::Style::countryHeader, title, stackView_);
  row->identifier = text(country.code);
  // A weak pointer, so a click that arrives after the controller is gone does nothing.
  QPointer<RadioPanelController> self(this);
  row->onClick = [self](const QString& identifier) {
    if (self) self->countryHeaderClicked(identifier);
  };
  addRow(row);
}

void RadioPanelController::addLocalHeader(const QString& text, std::size_t count) {
  addRow(new ChannelListRow(
      ChannelListRow::Style::localHeader,
      QStringLiteral("    ") + text + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'), stackView_));
}

void RadioPanelController::addChannelRow(const Channel& channel, const Country& country) {
  const auto& current = audioPlayer_.currentChannel();
  auto* row = new ChannelListRow(ChannelListRow::Style::channel, text(channel.name), stackView_);
  // The ▶ marker needs the current channel and active playback; a paused current channel shows
  // none.
  row->setPlaying(current && current->id == channel.id && isPlaying());
  row->setFavorite(favoriteIdsForRebuild_.count(channel.id) > 0);
  // "<code>|<id>" is parsed back by channelClicked, and "fav|<id>" by toggleFavorite.
  row->identifier = text(country.code) + QLatin1Char('|') + text(channel.id);
  row->starIdentifier = QStringLiteral("fav|") + text(channel.id);
  QPointer<RadioPanelController> self(this);
  row->onClick = [self](const QString& identifier) {
    if (self) self->channelClicked(identifier);
  };
  row->onStarClick = [self](const QString& identifier) {
    if (self) self->toggleFavorite(identifier);
  };
  addRow(row);
  // Called after the row is added. The callbacks hold it through a QPointer, because a later
  // rebuild may delete the row before the image arrives.
  loadChannelImage(channel, row);
}

void RadioPanelController::addSeparator() {
  addRow(new ChannelListRow(ChannelListRow::Style::separator, QString(), stackView_));
}

void RadioPanelController::addTextRow(const QString& text, void (RadioPanelController::*action)()) {
  auto* row = new ChannelListRow(ChannelListRow::Style::textRow, QStringLiteral("    ") + text, stackView_);
  QPointer<RadioPanelController> self(this);
  row->onClick = [self, action](const QString&) {
    if (self) (self->*action)();
  };
  addRow(row);
}

void RadioPanelController::loadChannelImage(const Channel& channel, QPointer<ChannelListRow> row) {
  if (deps_.images == nullptr) return;
  // A Swedish-radio channel without its own image address, when the provider is there: the image
  // cache is first asked by id alone, and the channel-list lookup is used only when it has
  // nothing.
  if (!channel.imageURL && MetadataURLs::provider(channel.id) == MetadataURLs::Provider::sr &&
      deps_.metadata != nullptr && deps_.metadata->srProvider()) {
    // The icon kept from an earlier load first: only without one is the
    // Swedish channel list (the one place that names these logos) needed.
    QPointer<RadioPanelController> self(this);
    deps_.images->image(text(channel.id), std::nullopt, [self, channel, row](std::optional<QImage> image) {
      if (!row) return;
      if (image) {
        row->setIcon(*image);
      } else if (self) {
        self->loadSwedishChannelImage(channel, row);
      }
    });
    return;
  }
  // Only a valid, absolute address is passed on; otherwise the cache is asked by id alone.
  std::optional<QUrl> url;
  if (channel.imageURL) {
    QUrl parsed(text(*channel.imageURL), QUrl::StrictMode);
    if (parsed.isValid() && !parsed.isRelative()) url = parsed;
  }
  deps_.images->image(text(channel.id), url, [row](std::optional<QImage> image) {
    if (row && image) row->setIcon(*image);
  });
}

QCoro::Task<> RadioPanelController::loadSwedishChannelImage(Channel channel, QPointer<ChannelListRow> row) {
  QPointer<RadioPanelController> self(this);
  const auto provider = deps_.metadata->srProvider();
  auto lookup = provider->logoURL(channel);  // named: see the co_await temporary note in Support
  const auto address = co_await lookup;
  // Both the controller and the row may be gone once the lookup returns, so both are checked
  // before going on.
  if (!self || !row) co_return;
  std::optional<QUrl> url;
  if (address) {
    QUrl parsed(text(*address), QUrl::StrictMode);
    if (parsed.isValid() && !parsed.isRelative()) url = parsed;
  }
  // With no usable logo address, the row stays without an icon.
  if (!url) co_return;
  deps_.images->image(text(channel.id), url, [row](std::optional<QImage> image) {
    if (row && image) row->setIcon(*image);
  });
}

void RadioPanelController::channelClicked(const QString& identifier) {
  const qsizetype bar = identifier.indexOf(QLatin1Char('|'));
  // Rejects an empty code (bar at 0), an empty id (bar last) or no bar at all (−1). "xx|abc"
  // splits into "xx" and "abc".
  if (bar <= 0 || bar == identifier.size() - 1) return;
  const auto listed = findChannel(deps_.channels->countries(), identifier.left(bar).toStdString(),
                                  identifier.mid(bar + 1).toStdString());
  if (!listed) return;
  const auto& current = audioPlayer_.currentChannel();
  // A click on the current channel toggles play and pause; any other channel starts playing.
  if (current && current->id == listed->first.id) {
    togglePlayPause();
  } else {
    audioPlayer_.play(listed->first, listed->second);
  }
}

void RadioPanelController::countryHeaderClicked(const QString& identifier) {
  if (identifier.isEmpty()) return;
  const std::string code = identifier.toStdString();
  // erase() returns 0 when the code was not expanded, in which case it is inserted, so each click
  // toggles it.
  if (!expandedCountries_.erase(code)) expandedCountries_.insert(code);
  rebuildChannelList();
}

void RadioPanelController::toggleFavorite(const QString& identifier) {
  if (!identifier.startsWith(QStringLiteral("fav|"))) return;
  // mid(4) drops the "fav|" prefix checked above, leaving the channel id.
  deps_.favorites->toggleFavorite(identifier.mid(4).toStdString());
  rebuildChannelList();
}

}  // namespace driftdial
