#include "Platform/Desktop/UrlOpener.hpp"

#include "Platform/Desktop/CommandUrlOpener.hpp"

namespace platform {

UrlOpener& UrlOpener::system() {
  static auto* opener = new CommandUrlOpener();
  return *opener;
}

}  // namespace platform
