#include "Platform/Desktop/UrlOpener.hpp"

#include <QDesktopServices>

namespace platform {
namespace {

class DesktopUrlOpener final : public UrlOpener {
 public:
  bool open(const QUrl& url) override { return url.isValid() && QDesktopServices::openUrl(url); }
};

}  // namespace

UrlOpener& UrlOpener::system() {
  static auto* opener = new DesktopUrlOpener();
  return *opener;
}

}  // namespace platform
