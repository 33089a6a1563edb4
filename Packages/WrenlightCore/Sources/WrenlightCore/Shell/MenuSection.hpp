#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace wrenlight {

// One group of the shell's channel menu. Without a title the channels are
// listed in the menu itself, followed by a separator; with one, a single item
// of that title opens a submenu of the channels (no separator after it).
template <class Channel>
struct MenuSection {
  std::optional<QString> title;
  std::vector<Channel> channels;
};

}  // namespace wrenlight
