#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "WrenlightCore/HotkeyManager.hpp"
#include "WrenlightCore/Shell/ShellServices.hpp"
#include "WrenlightCore/Shell/ShortcutRecorderWindow.hpp"

class QMenu;
class QAction;

namespace wrenlight {

class StatusItem;
class UpdaterController;

// What the generic menu manager (WrenlightManager) does without knowing the
// channel type: the loading and error menus, the fixed items at the bottom of
// the menu (launch at login, shortcuts, update check, quit), the activation
// shortcut and its recorder, the hot-key slots, and the tray icon's image.
//
// Main thread only. The status item, the update controller and the services
// must outlive the manager. Menu actions and callbacks hold it weakly.
class WrenlightManagerBase : public QObject {
 public:
  // A channel as the shortcut slots list it.
  struct SlotChannel {
    QString id;
    QString name;
  };
  // What a shortcut slot's menu item carries: the slot, and the channel id it
  // assigns (nullopt: "shortcut_none" empties the slot).
  struct SlotChoice {
    int slot = 0;
    std::optional<QString> channelId;
  };

  WrenlightManagerBase(StatusItem& statusItem, ShellServices services);
  ~WrenlightManagerBase() override;

  // Rebuilds the whole menu and the status icon from the current state.
  virtual void rebuildMenu() = 0;

  UpdaterController* updaterController() const { return updaterController_; }
  // nullptr hides "check_for_updates".
  void setUpdaterController(UpdaterController* controller) { updaterController_ = controller; }

  StatusItem& statusItem() const { return statusItem_; }
  // Present only while the user records the activation shortcut.
  ShortcutRecorderWindow* shortcutRecorder() const { return shortcutRecorder_; }

  // The flag text at 14 pt, 2 px, then the antenna symbol in 12 x 12 (when
  // the icon theme has one); not a template image, so the flag keeps its colours.
  static QImage menuBarIcon(const QString& flag);
  // Menu texts take '&' as a mnemonic marker; a name shows it as it is.
  static QString menuText(const QString& text);

 protected:
  HotkeyManager& hotkeyManager() { return hotkeyManager_; }
  const ShellServices& services() const { return services_; }

  void openStatusMenu();
  void showLoadingMenu();
  void buildErrorMenu(const std::function<void()>& retry);
  // Steps after the custom items: separator, launch at login, shortcuts,
  // update check, separator, quit.
  void addFixedItems(QMenu& menu, const std::vector<SlotChannel>& channels);
  void recordActivationShortcut();
  void clearActivationShortcut();
  void assignShortcut(const QAction& item);
  void toggleLaunchAtLogin();

 private:
  void addShortcutsMenu(QMenu& menu, const std::vector<SlotChannel>& channels);
  void finishRecording(ShortcutRecorderWindow* recorder, std::optional<std::uint32_t> keyCode,
                       std::optional<std::uint32_t> modifiers);

  StatusItem& statusItem_;
  ShellServices services_;
  HotkeyManager hotkeyManager_;
  UpdaterController* updaterController_ = nullptr;
  QPointer<ShortcutRecorderWindow> shortcutRecorder_;
};

}  // namespace wrenlight
