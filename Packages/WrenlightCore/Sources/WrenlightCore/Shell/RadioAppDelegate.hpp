#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "Platform/UserNotifications/UserNotificationCenter.hpp"
#include "WrenlightCore/Shell/Analytics.hpp"
#include "WrenlightCore/Shell/RadioAppConfig.hpp"
#include "WrenlightCore/Shell/ShellServices.hpp"
#include "WrenlightCore/Shell/StatusItem.hpp"
#include "WrenlightCore/Shell/UpdaterController.hpp"
#include "WrenlightCore/Shell/WrenlightManager.hpp"

namespace wrenlight {

// Starts a shell application: the update controller at creation; at launch
// the tray item and its menu manager, which it starts, then the "App Launched"
// usage event and the request to show notifications. An application returns
// its own manager subclass from createMenuManager().
//
// Main thread only. Owns the update controller, the status item and the
// manager for the life of the process (the manager goes first).
template <RadioAppConfig Config>
class RadioAppDelegate {
 public:
  using Manager = WrenlightManager<Config>;

  struct Dependencies {
    ShellServices services;
    std::function<std::unique_ptr<UpdaterController>()> makeUpdaterController;
    platform::UserNotificationCenter* notifications = nullptr;

    // The shared services, a standard update controller without a feed (it
    // checks nothing and says so), the desktop's notifications.
    static Dependencies shared() {
      Dependencies deps;
      deps.services = ShellServices::shared();
      deps.makeUpdaterController = [] { return StandardUpdaterController::make(std::nullopt); };
      deps.notifications = &platform::UserNotificationCenter::current();
      return deps;
    }
  };

  explicit RadioAppDelegate(Config config, Dependencies deps = Dependencies::shared())
      : deps_(std::move(deps)), updaterController_(deps_.makeUpdaterController()), config_(std::move(config)) {}
  virtual ~RadioAppDelegate() = default;
  RadioAppDelegate(const RadioAppDelegate&) = delete;
  RadioAppDelegate& operator=(const RadioAppDelegate&) = delete;

  void applicationDidFinishLaunching() {
    statusItem_ = std::make_unique<StatusItem>();
    menuManager_ = createMenuManager(*statusItem_);
    menuManager_->setUpdaterController(updaterController_.get());
    menuManager_->start();
    deps_.services.analytics->appLaunched(config_.appName());
    // Answer and errors do not matter: notifications are shown when they can be.
    deps_.notifications->requestAuthorization({});
  }

  Manager* menuManager() const { return menuManager_.get(); }
  void setMenuManager(std::unique_ptr<Manager> manager) { menuManager_ = std::move(manager); }
  UpdaterController& updaterController() const { return *updaterController_; }
  StatusItem* statusItem() const { return statusItem_.get(); }

 protected:
  virtual std::unique_ptr<Manager> createMenuManager(StatusItem& statusItem) {
    return std::make_unique<Manager>(statusItem, config_, deps_.services);
  }
  const Config& config() const { return config_; }
  const ShellServices& services() const { return deps_.services; }

 private:
  Dependencies deps_;
  const std::unique_ptr<UpdaterController> updaterController_;
  const Config config_;
  std::unique_ptr<StatusItem> statusItem_;
  // Declared last: destroyed first, before the status item and controller it uses.
  std::unique_ptr<Manager> menuManager_;
};

}  // namespace wrenlight
