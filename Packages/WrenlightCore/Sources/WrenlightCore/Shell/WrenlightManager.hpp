#pragma once

#include <QAction>
#include <QCoroTask>
#include <QMenu>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "WrenlightCore/Shell/Analytics.hpp"
#include "WrenlightCore/Shell/RadioAppConfig.hpp"
#include "WrenlightCore/Shell/RadioAudioPlayer.hpp"
#include "WrenlightCore/Shell/ShellText.hpp"
#include "WrenlightCore/Shell/StatusItem.hpp"
#include "WrenlightCore/Shell/WrenlightManagerBase.hpp"

namespace wrenlight {

// The menu of a shell application's tray item. start() shows "loading_channels"
// and fetches the channel list through the configuration; then the menu lists
// the configuration's sections, and picking a channel (or pressing its hot key,
// Control+Option+1..5) plays it and sends "Channel Played", while picking the
// current channel pauses or resumes it. Every player state change, shortcut
// change, launch-at-login toggle and end of recording rebuilds the whole menu.
//
// Applications customize it by subclassing: the five protected hooks below run
// at the moments their comments name. Each channel item carries its channel
// (QAction data), so an item plays exactly the channel it shows, also one a
// section lists that the channel list lacks.
//
// Main thread only. Owns the player and (through its base) the hot keys; the
// status item and the services must outlive it. Callbacks and the channel
// fetch hold the manager weakly.
template <RadioAppConfig Config>
class WrenlightManager : public WrenlightManagerBase {
 public:
  using Channel = typename Config::Channel;
  using Player = RadioAudioPlayer<Channel>;

  // What a channel item carries.
  struct ChannelItem {
    std::shared_ptr<const Channel> channel;
  };

  WrenlightManager(StatusItem& statusItem, Config config, ShellServices services = ShellServices::shared())
      : WrenlightManagerBase(statusItem, services),
        config_(std::move(config)),
        audioPlayer_(
            config_.broadcasterName(),
            [config = config_](Channel channel) { return resolveStreamURL(config, std::move(channel)); },
            services.player) {
    QPointer<WrenlightManagerBase> weak(this);
    audioPlayer_.onStateChange = [weak] {
      if (!weak) return;
      auto& self = static_cast<WrenlightManager&>(*weak);
      self.rebuildMenu();
      self.onStateChange();
    };
    hotkeyManager().onHotkeyPressed = [weak](int slot) {
      if (weak) static_cast<WrenlightManager&>(*weak).hotkeyTriggered(slot);
    };
    hotkeyManager().onActivationPressed = [weak] {
      if (weak) static_cast<WrenlightManager&>(*weak).openStatusMenu();
    };
  }

  const Config& config() const { return config_; }
  Player& audioPlayer() { return audioPlayer_; }
  const std::vector<Channel>& channels() const { return channels_; }
  void setChannels(std::vector<Channel> channels) { channels_ = std::move(channels); }

  void start() {
    statusItem().setImage(menuBarIcon(config_.menuBarFlag()));
    statusItem().setTitle(QString());
    showLoadingMenu();
    loadChannels();
  }

  void rebuildMenu() override {
    updateStatusIcon();
    auto menu = std::make_unique<QMenu>();
    for (const MenuSection<Channel>& section : config_.menuSections(channels_)) {
      if (!section.title) {
        for (const Channel& channel : section.channels) menu->addAction(channelMenuItem(channel, *menu));
        menu->addSeparator();
      } else {
        QMenu* submenu = menu->addMenu(menuText(*section.title));
        for (const Channel& channel : section.channels) submenu->addAction(channelMenuItem(channel, *submenu));
      }
    }
    const QList<QAction*> items = menu->actions();
    if (!items.isEmpty() && items.last()->isSeparator()) {
      menu->removeAction(items.last());
      delete items.last();
    }
    addCustomMenuItems(*menu);
    std::vector<SlotChannel> slotChannels;
    slotChannels.reserve(channels_.size());
    for (const Channel& channel : channels_) slotChannels.push_back({channel.id(), channel.name()});
    addFixedItems(*menu, slotChannels);
    statusItem().setMenu(std::move(menu));
  }

  // The channel a menu item carries; nullptr for other items.
  static std::shared_ptr<const Channel> channel(const QAction& item) {
    return item.data().template value<ChannelItem>().channel;
  }

 protected:
  // After every player state change, right after the rebuild it causes.
  virtual void onStateChange() {}
  // After a successful load replaced channels(), before the rebuild.
  virtual void didLoadChannels() {}
  // During every rebuild, after the channel sections and before the fixed items.
  virtual void addCustomMenuItems(QMenu& menu) { (void)menu; }
  // For every channel item, once its title, action, data and state are set.
  virtual void decorateMenuItem(QAction& item, const Channel& channel) {
    (void)item;
    (void)channel;
  }
  // At every status refresh while a channel is current: shown after " — ".
  virtual std::optional<QString> statusBarExtraText() { return std::nullopt; }

 private:
  void loadChannels() {
    auto task = runLoad();
    Q_UNUSED(task);
  }

  QCoro::Task<> runLoad() {
    QPointer<WrenlightManagerBase> weak(this);
    const Config config = config_;
    std::optional<std::vector<Channel>> loaded;
    try {
      // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
      auto fetching = config.fetchChannels();
      loaded = co_await std::move(fetching);
    } catch (...) {
      // A configuration that throws fails like one that answers nullopt.
      loaded.reset();
    }
    if (!weak) co_return;
    auto& self = static_cast<WrenlightManager&>(*weak);
    if (!loaded) {
      self.buildErrorMenu([weak] {
        if (weak) static_cast<WrenlightManager&>(*weak).retryLoad();
      });
      co_return;
    }
    self.channels_ = std::move(*loaded);
    self.didLoadChannels();
    self.rebuildMenu();
  }

  void retryLoad() {
    showLoadingMenu();
    loadChannels();
  }

  QAction* channelMenuItem(const Channel& channel, QMenu& parent) {
    const auto& current = audioPlayer_.currentChannel();
    const bool active = current && sameChannel(*current, channel) && audioPlayer_.isPlaying();
    auto* item = new QAction(menuText(channel.name()), &parent);
    item->setCheckable(true);
    item->setChecked(active);
    item->setData(QVariant::fromValue(ChannelItem{std::make_shared<const Channel>(channel)}));
    connect(item, &QAction::triggered, this, [this, item] { channelSelected(*item); });
    decorateMenuItem(*item, channel);
    return item;
  }

  void updateStatusIcon() {
    statusItem().setImage(menuBarIcon(config_.menuBarFlag()));
    const auto& current = audioPlayer_.currentChannel();
    if (!current) {
      statusItem().setTitle(QString());
      return;
    }
    QString title = QStringLiteral(" ") + current->name();
    const std::optional<QString> extra = statusBarExtraText();
    if (extra && !extra->isEmpty()) title += QStringLiteral(" — ") + *extra;
    statusItem().setTitle(title);
  }

  void channelSelected(const QAction& item) {
    const auto picked = channel(item);
    if (picked) select(*picked);
  }

  void hotkeyTriggered(int slot) {
    const std::optional<QString> id = hotkeyManager().channelId(slot);
    if (!id) return;
    const auto found = std::find_if(channels_.begin(), channels_.end(),
                                    [&](const Channel& channel) { return QString(channel.id()) == *id; });
    if (found == channels_.end()) return;
    // A copy: playing rebuilds the menu, and a load may replace the list.
    const Channel picked = *found;
    select(picked);
  }

  // The current channel toggles between pause and resume; any other is played
  // and reported.
  void select(const Channel& picked) {
    const auto& current = audioPlayer_.currentChannel();
    if (current && sameChannel(*current, picked)) {
      if (audioPlayer_.isPlaying()) {
        audioPlayer_.pause();
      } else {
        audioPlayer_.resume();
      }
      return;
    }
    audioPlayer_.play(picked);
    services().analytics->track(QStringLiteral("Channel Played"), {{QStringLiteral("channel"), picked.name()},
                                                                   {QStringLiteral("app"), config_.appName()}});
  }

  const Config config_;
  std::vector<Channel> channels_;
  Player audioPlayer_;
};

}  // namespace wrenlight
