#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Driftdial/Settings/ConnectionsSettingsView.hpp"
#include "Driftdial/Settings/HistorySettingsView.hpp"
#include "DriftdialCore/Library/Country.hpp"
#include "DriftdialCore/Library/Locale.hpp"

class QButtonGroup;
class QStackedWidget;
class QWidget;

namespace platform {
class LoginItem;
class UserDefaults;
}  // namespace platform

namespace driftdial {

class KeychainStore;

// The settings window: a fixed-size window with a bar of icon-and-label tabs
// over the panes General, Shortcuts, Connections (only while Last.fm is
// configured) and History. The tabs are built the first time the window is
// shown and kept, with the window, for the life of the controller: closing only
// hides it. The first show centres the window unless a position was saved; every
// move is saved in the defaults, so it comes back there, also after a restart.
//
// Main thread. The dependencies must outlive the controller.
class SettingsWindowController : public QObject {
  Q_OBJECT
 public:
  struct Dependencies {
    platform::UserDefaults& defaults;
    platform::LoginItem& loginItem;
    KeychainStore& keychain;
    // The catalogue's countries at the time the tabs are built.
    std::function<std::vector<Country>()> countries;
    std::function<Locale()> locale;
    std::function<bool()> lastfmIsConfigured;
    ConnectionsSettingsView::Services connections;
    HistorySettingsView::EntrySource history;
    std::function<void()> checkForUpdates;
  };

  // A tab: identifier, label key and freedesktop icon name.
  struct TabItem {
    const char* identifier;
    const char* labelKey;
    const char* iconName;
  };
  static constexpr TabItem kGeneral{"general", "settings_tab_general", "preferences-system"};
  static constexpr TabItem kShortcuts{"shortcuts", "settings_tab_shortcuts", "input-keyboard"};
  static constexpr TabItem kConnections{"connections", "settings_tab_connections", "insert-link"};
  static constexpr TabItem kHistory{"history", "settings_tab_history", "document-open-recent"};

  explicit SettingsWindowController(Dependencies dependencies, QObject* parent = nullptr);
  ~SettingsWindowController() override;

  // Over the application's shared services; made on first use, never destroyed.
  // The music services are not known here: the application hands them over
  // with setSharedServices() before the first call (until then Last.fm counts
  // as not configured, so there is no Connections tab).
  static SettingsWindowController& shared();
  static void setSharedServices(std::function<bool()> lastfmIsConfigured,
                                ConnectionsSettingsView::Services connections);

  // Builds the tabs on the first call, shows the window and brings it to the front.
  void show();

  QWidget& window() const { return *window_; }
  // The identifiers of the built tabs in order; empty before the first show.
  QStringList tabIdentifiers() const;
  // The pane of a tab, or null.
  QWidget* pane(const QString& identifier) const;
  void selectTab(const QString& identifier);
  QString selectedTab() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildTabs();
  void addTab(const TabItem& item, QWidget* pane);
  void placeWindow();
  std::optional<QPoint> savedPosition() const;

  Dependencies deps_;
  std::unique_ptr<QWidget> window_;
  QWidget* tabBar_;
  QButtonGroup* tabButtons_;
  QStackedWidget* stack_;
  std::vector<std::pair<QString, QWidget*>> tabs_;
  bool placed_ = false;
};

}  // namespace driftdial
