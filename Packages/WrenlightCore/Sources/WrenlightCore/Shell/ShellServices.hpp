#pragma once

#include "WrenlightCore/Shell/PlayerServices.hpp"

namespace platform {
class GlobalHotKeys;
class LoginItem;
class UserDefaults;
}  // namespace platform

namespace wrenlight {

class Analytics;

// The platform services one menu manager uses; all must outlive it.
struct ShellServices {
  platform::UserDefaults* defaults = nullptr;
  platform::GlobalHotKeys* hotKeys = nullptr;
  platform::LoginItem* loginItem = nullptr;
  Analytics* analytics = nullptr;
  PlayerServices player;

  // The process's defaults, X11 hot keys, autostart entry, usage events and
  // media players.
  static ShellServices shared();
};

}  // namespace wrenlight
