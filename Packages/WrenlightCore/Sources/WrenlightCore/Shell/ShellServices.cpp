/*
 * Builds the menu manager's services from the process-wide singletons: user defaults, X11 global
 * hot keys, the main application's autostart entry and usage events, plus the shared player
 * services, held by value.
 */
#include "WrenlightCore/Shell/ShellServices.hpp"

#include "Platform/HotKeys/X11GlobalHotKeys.hpp"
#include "Platform/LoginItem/XdgAutostartLoginItem.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "WrenlightCore/Shell/Analytics.hpp"

namespace wrenlight {

ShellServices ShellServices::shared() {
  ShellServices services;
  services.defaults = &platform::UserDefaults::shared();
  services.hotKeys = &platform::X11GlobalHotKeys::shared();
  services.loginItem = &platform::XdgAutostartLoginItem::mainApp();
  services.analytics = &Analytics::shared();
  services.player = PlayerServices::shared();
  return services;
}

}  // namespace wrenlight
