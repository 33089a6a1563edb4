#include <QApplication>
#include <QEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <utility>

#include "Driftdial/App/AppDelegate.hpp"
#include "Driftdial/Panel/PanelIcons.hpp"
#include "Driftdial/Playback/BufferFolder.hpp"
#include "Platform/Lifecycle/FatalSignalReport.hpp"
#include "Platform/Lifecycle/TerminationSignals.hpp"
#include "Platform/UrlScheme/UrlSchemeHandler.hpp"
#include "WrenlightCore/RadioImageCache.hpp"

namespace {

// Runs `rest` once, after the tray host has shown the tray icon (the first
// expose of a window: the icon's is the only one), so the icon is painted
// before the rest of the launch takes the main thread; at once where no tray
// host runs, and at the latest after `fallback`.
class AfterTrayIconShows : public QObject {
 public:
  AfterTrayIconShows(std::function<void()> rest, std::chrono::milliseconds fallback) : rest_(std::move(rest)) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
      QTimer::singleShot(0, this, [this] { run(); });
      return;
    }
    qApp->installEventFilter(this);
    QTimer::singleShot(fallback, this, [this] { run(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // After the expose is handled: the icon is painted by then.
    if (event->type() == QEvent::Expose) QTimer::singleShot(0, this, [this] { run(); });
    return QObject::eventFilter(watched, event);
  }

 private:
  void run() {
    if (!rest_) return;
    qApp->removeEventFilter(this);
    auto rest = std::move(rest_);
    rest_ = nullptr;
    rest();
  }

  std::function<void()> rest_;
};

}  // namespace

int main(int argc, char* argv[]) {
  // A write to a closed pipe or socket (an error output whose reader has gone)
  // fails with EPIPE instead of ending the program. Qt's child processes start
  // with the default again.
  std::signal(SIGPIPE, SIG_IGN);
  // A crash, in any thread, says so on the console with its backtrace.
  platform::installFatalSignalReport();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Driftdial"));
  QApplication::setOrganizationDomain(QStringLiteral("se.vyk"));
  QApplication::setQuitOnLastWindowClosed(false);
  driftdial::PanelIcons::useDesktopTheme();

  // Single instance: a later start (a browser login returning as driftdial://…)
  // hands its URLs to the running one and ends here.
  platform::UrlSchemeHandler urlScheme;
  const QStringList urls = platform::UrlSchemeHandler::urlArguments(QApplication::arguments());
  switch (urlScheme.start(urls)) {
    case platform::UrlSchemeHandler::Role::Forwarded:
      return 0;
    case platform::UrlSchemeHandler::Role::Failed:
      return 1;
    case platform::UrlSchemeHandler::Role::Running:
    case platform::UrlSchemeHandler::Role::Unavailable:
      break;
  }

  // SIGTERM and friends quit like the menu does, so the player and its stream
  // buffer are destroyed and the buffer's files deleted, their folder too.
  platform::TerminationSignals quitOnSignals;
  // Buffers of earlier runs that ended without cleaning up (killed, crashed).
  driftdial::BufferFolder::removeStale();
  // The tray icon first, alone; the delegate (the player, the desktop's media
  // controls) and the rest once the event loop has shown it. Links handed
  // over meanwhile wait for the delegate.
  auto statusItem = std::make_unique<QSystemTrayIcon>();
  driftdial::AppDelegate::presentStatusItem(*statusItem);
  std::unique_ptr<driftdial::AppDelegate> delegate;
  QStringList waitingURLs = urls;
  QObject::connect(&urlScheme, &platform::UrlSchemeHandler::urlsReceived, &urlScheme,
                   [&delegate, &waitingURLs](const QStringList& received) {
                     if (delegate) {
                       delegate->openURLs(received);
                     } else {
                       waitingURLs += received;
                     }
                   });
  AfterTrayIconShows launch(
      [&delegate, &statusItem, &waitingURLs] {
        auto deps = driftdial::AppDelegate::Dependencies::shared();
        deps.makeStatusItem = [&statusItem] { return std::move(statusItem); };
        delegate = std::make_unique<driftdial::AppDelegate>(std::move(deps));
        delegate->applicationDidFinishLaunching();
        delegate->openURLs(std::exchange(waitingURLs, {}));
      },
      std::chrono::seconds(1));
  const int status = QApplication::exec();
  // Never destroyed, the icon cache's worker would save on while the program
  // and Qt are torn down: it stops first, a picture being saved saved whole.
  wrenlight::RadioImageCache::shutDownShared();
  delegate.reset();  // before the application and the signal handler go
  // Nothing records any more: the buffers' folder goes too, its lock and all.
  driftdial::BufferFolder::removeOwn();
  return status;
}
