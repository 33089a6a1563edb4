#pragma once

#include <QCoroTask>
#include <QUrl>

namespace platform {

// UrlOpener: hands an address to the desktop's default handler (the browser
// for web pages) and answers, once the handler's opener reported back,
// whether it was opened. The system opener is a CommandUrlOpener running
// xdg-open; tests record instead of opening. Main thread only.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;

  // True only when the desktop reported that it opened the address. A caller
  // may drop the task: the opening goes on without it.
  virtual QCoro::Task<bool> open(QUrl url) = 0;

  // The desktop's opener, made on first use.
  static UrlOpener& system();
};

}  // namespace platform
