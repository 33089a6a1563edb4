#include <QApplication>
#include <QTimer>

#include "Driftdial/App/AppDelegate.hpp"
#include "Driftdial/Panel/PanelIcons.hpp"
#include "Driftdial/Playback/BufferFolder.hpp"
#include "Platform/Lifecycle/TerminationSignals.hpp"
#include "Platform/MediaPlayer/GStreamerStartup.hpp"
#include "Platform/UrlScheme/UrlSchemeHandler.hpp"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Driftdial"));
  QApplication::setOrganizationDomain(QStringLiteral("se.vyk"));
  QApplication::setQuitOnLastWindowClosed(false);
  driftdial::PanelIcons::useDesktopTheme();

  // Single instance: a later start (a browser login returning as driftdial://…)
  // hands its URLs to the running one and ends here.
  platform::UrlSchemeHandler urlScheme;
  const QList<QUrl> urls = platform::UrlSchemeHandler::urlArguments(QApplication::arguments());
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
  // buffer are destroyed and the buffer's files deleted.
  platform::TerminationSignals quitOnSignals;
  // Buffers of earlier runs that ended without cleaning up (killed, crashed).
  driftdial::BufferFolder::removeStale();
  driftdial::AppDelegate delegate;
  QObject::connect(&urlScheme, &platform::UrlSchemeHandler::urlsReceived, &delegate,
                   [&delegate](const QList<QUrl>& received) { delegate.openURLs(received); });
  // The tray icon first; the rest once the event loop runs, so the tray host
  // gets the icon while the panel, the catalogue and the hot keys are made.
  delegate.showStatusItem();
  QTimer::singleShot(0, &delegate, [&delegate, urls] {
    // Loaded now, so the first play does not wait for GStreamer on this thread.
    platform::initializeGStreamerInBackground();
    delegate.applicationDidFinishLaunching();
    delegate.openURLs(urls);
  });
  return QApplication::exec();
}
