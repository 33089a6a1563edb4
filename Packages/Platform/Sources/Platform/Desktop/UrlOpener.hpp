#pragma once

#include <QUrl>

namespace platform {

// UrlOpener: hands an address to the desktop's default handler (the browser
// for web pages). The system opener goes through QDesktopServices and must be
// called on the main thread; tests record instead of opening.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;

  // Answers whether the desktop accepted the address.
  virtual bool open(const QUrl& url) = 0;

  // The desktop's opener, made on first use.
  static UrlOpener& system();
};

}  // namespace platform
