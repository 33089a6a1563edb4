/*
 * Supplies the channel-independent half of the tray menu: the loading and error menus, the fixed
 * items appended after the channel sections, the shortcuts submenu, the tray image, and the
 * activation-shortcut recorder. Every menu is built fresh and handed to the status item as a
 * unique_ptr. Launch at login, slot assignment, clearing, and the end of recording each change
 * state and then call the subclass's rebuildMenu(), so the next menu shows the result. The
 * recorder window is tracked through a QPointer and deleted here only if it still exists.
 */
#include "WrenlightCore/Shell/WrenlightManagerBase.hpp"

#include "Platform/LoginItem/LoginItem.hpp"
#include "WrenlightCore/Shell/ShellText.hpp"
#include "WrenlightCore/Shell/ShortcutRecorderWindow.hpp"
#include "WrenlightCore/Shell/StatusItem.hpp"
#include "WrenlightCore/Shell/UpdaterController.hpp"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace wrenlight {
namespace {

QAction* addItem(QMenu& menu, const QString& title) { return menu.addAction(title); }

}  // namespace

WrenlightManagerBase::WrenlightManagerBase(StatusItem& statusItem, ShellServices services)
    : statusItem_(statusItem),
      services_(std::move(services)),
      hotkeyManager_(*services_.defaults, *services_.hotKeys) {}

WrenlightManagerBase::~WrenlightManagerBase() {
  // The QPointer is null once the window has been destroyed, for example after the deleteLater in
  // finishRecording, so only a live recorder is deleted.
  if (shortcutRecorder_) delete shortcutRecorder_.data();
}

QString WrenlightManagerBase::menuText(const QString& text) {
  QString escaped = text;
  // For example, "Rock & Roll" becomes "Rock && Roll", which the menu shows as "Rock & Roll"
  // instead of taking '&' as a mnemonic marker.
  return escaped.replace(u'&', QStringLiteral("&&"));
}

QImage WrenlightManagerBase::menuBarIcon(const QString& flag) {
  QFont font = QApplication::font();
  font.setPointSizeF(14);
  const QFontMetricsF metrics(font);
  const qreal w = metrics.horizontalAdvance(flag);
  const qreal h = metrics.height();
  const qreal height = std::max<qreal>(h, 12);
  // The width is the flag's advance, a 2 px gap and the 12 px symbol, and the height is at least
  // 12 so the symbol fits. For example, an advance of 19.3 and a height of 17 give ceil(33.3) x 17
  // = 34 x 17.
  QImage image(QSize(int(std::ceil(w + 2 + 12)), int(std::ceil(height))), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setFont(font);
  // The text is centred in the image's height; the offset is zero whenever the font is at least 12
  // px tall.
  painter.drawText(QRectF(0, (height - h) / 2, w, h), Qt::AlignLeft | Qt::AlignVCenter, flag);
  const QIcon antenna = QIcon::fromTheme(QStringLiteral("network-wireless"));
  if (!antenna.isNull()) {
    // Without a themed icon, the 14 px on the right stay transparent. The empty source rect draws
    // the whole pixmap.
    painter.drawPixmap(QRectF(w + 2, (height - 12) / 2, 12, 12), antenna.pixmap(12, 12), QRectF());
  }
  return image;
}

// The derived manager calls this when the activation hot key is pressed.
void WrenlightManagerBase::openStatusMenu() { statusItem_.performClick(); }

void WrenlightManagerBase::showLoadingMenu() {
  auto menu = std::make_unique<QMenu>();
  addItem(*menu, localized("loading_channels"));
  statusItem_.setMenu(std::move(menu));
}

void WrenlightManagerBase::buildErrorMenu(const std::function<void()>& retry) {
  auto menu = std::make_unique<QMenu>();
  addItem(*menu, localized("load_failed"));
  QAction* retryItem = addItem(*menu, localized("retry"));
  retryItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  // The lambda holds its own copy of retry, so the caller's std::function need not outlive the
  // menu.
  connect(retryItem, &QAction::triggered, this, [retry] { retry(); });
  menu->addSeparator();
  QAction* quit = addItem(*menu, localized("quit"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  statusItem_.setMenu(std::move(menu));
}

void WrenlightManagerBase::addFixedItems(QMenu& menu, const std::vector<SlotChannel>& channels) {
  menu.addSeparator();

  QAction* login = addItem(menu, localized("launch_at_login"));
  login->setCheckable(true);
  // The check mark reads the login item's status anew on each rebuild.
  login->setChecked(services_.loginItem->status() == platform::LoginItem::Status::enabled);
  connect(login, &QAction::triggered, this, [this] { toggleLaunchAtLogin(); });

  addShortcutsMenu(menu, channels);

  if (updaterController_) {
    QAction* check = addItem(menu, localized("check_for_updates"));
    connect(check, &QAction::triggered, this, [this] {
      // This is checked again at click time because the controller can be unset after the menu was
      // built.
      if (updaterController_) updaterController_->checkForUpdates();
    });
  }

  menu.addSeparator();
  QAction* quit = addItem(menu, localized("quit"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Queued: the menu's own action must finish before the loop ends.
  connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void WrenlightManagerBase::addShortcutsMenu(QMenu& menu, const std::vector<SlotChannel>& channels) {
  QMenu* shortcuts = menu.addMenu(localized("shortcuts"));

  const std::optional<QString> description = hotkeyManager_.activationDescription();
  QMenu* activation = shortcuts->addMenu(localized("activation_shortcut") + QStringLiteral(": ") +
                                         menuText(description.value_or(localized("shortcut_none"))));
  connect(addItem(*activation, localized("set_shortcut")), &QAction::triggered, this,
          [this] { recordActivationShortcut(); });
  if (description) {
    connect(addItem(*activation, localized("clear_shortcut")), &QAction::triggered, this,
            [this] { clearActivationShortcut(); });
  }

  shortcuts->addSeparator();

  for (int slot = 0; slot < HotkeyManager::slotCount; ++slot) {
    const std::optional<QString> id = hotkeyManager_.channelId(slot);
    const auto assigned = std::find_if(channels.begin(), channels.end(),
                                       [&](const SlotChannel& channel) { return id && channel.id == *id; });
    // The slot shows "shortcut_none" when it is empty and also when its stored id matches no
    // listed channel.
    const QString name = assigned != channels.end() ? menuText(assigned->name) : localized("shortcut_none");
    QMenu* slotMenu = shortcuts->addMenu(QStringLiteral("⌃⌥%1: %2").arg(slot + 1).arg(name));

    const auto addChoice = [&](const QString& title, std::optional<QString> channelId, bool on) {
      QAction* item = addItem(*slotMenu, title);
      item->setCheckable(true);
      item->setChecked(on);
      item->setData(QVariant::fromValue(SlotChoice{slot, std::move(channelId)}));
      // Each choice carries a SlotChoice, so assignShortcut learns the slot and the channel id
      // from the action alone.
      connect(item, &QAction::triggered, this, [this, item] { assignShortcut(*item); });
    };
    // A slot whose id names an unlisted channel checks no item at all.
    addChoice(localized("shortcut_none"), std::nullopt, !id.has_value());
    slotMenu->addSeparator();
    for (const SlotChannel& channel : channels) addChoice(menuText(channel.name), channel.id, id && *id == channel.id);
  }
}

void WrenlightManagerBase::recordActivationShortcut() {
  if (shortcutRecorder_) {
    // A second request reuses the open window instead of creating another.
    shortcutRecorder_->showAndRecord();
    return;
  }
  QPointer<WrenlightManagerBase> weak(this);
  // The completion lambda must name its own window, which does not exist until after the lambda is
  // built, so it reads the window through this shared pointer, filled in just below.
  auto recorder = std::make_shared<QPointer<ShortcutRecorderWindow>>();
  auto* window = new ShortcutRecorderWindow(
      [weak, recorder](std::optional<std::uint32_t> keyCode, std::optional<std::uint32_t> modifiers) {
        if (weak) weak->finishRecording(recorder->data(), keyCode, modifiers);
      },
      *services_.hotKeys);
  *recorder = window;
  shortcutRecorder_ = window;
  window->showAndRecord();
}

void WrenlightManagerBase::finishRecording(ShortcutRecorderWindow* recorder, std::optional<std::uint32_t> keyCode,
                                           std::optional<std::uint32_t> modifiers) {
  // A cancelled recording (either value nullopt) only closes. A complete key that cannot be set
  // raises a warning naming the shortcut.
  if (keyCode && modifiers && !hotkeyManager_.setActivationHotkey(*keyCode, *modifiers)) {
    QMessageBox alert(QMessageBox::Warning, QCoreApplication::applicationName(), localized("shortcut_conflict_title"));
    alert.setInformativeText(localizedFormat("shortcut_conflict_message",
                                             HotkeyManager::shortcutString(*keyCode, *modifiers, *services_.hotKeys)));
    alert.exec();
  }
  // The recorder is still inside its completion: let it return first.
  if (recorder) recorder->deleteLater();
  // The field is cleared only if it still points at the window that finished.
  if (shortcutRecorder_ == recorder) shortcutRecorder_ = nullptr;
  rebuildMenu();
}

void WrenlightManagerBase::clearActivationShortcut() {
  hotkeyManager_.clearActivationHotkey();
  rebuildMenu();
}

void WrenlightManagerBase::assignShortcut(const QAction& item) {
  const auto choice = item.data().value<SlotChoice>();
  // The "shortcut_none" choice passes a nullopt channel id for its slot.
  hotkeyManager_.setChannel(choice.channelId, choice.slot);
  rebuildMenu();
}

void WrenlightManagerBase::toggleLaunchAtLogin() {
  // Failures are silent: the rebuilt menu shows the real state.
  if (services_.loginItem->status() == platform::LoginItem::Status::enabled) {
    services_.loginItem->unregisterItem();
  } else {
    services_.loginItem->registerItem();
  }
  rebuildMenu();
}

}  // namespace wrenlight
