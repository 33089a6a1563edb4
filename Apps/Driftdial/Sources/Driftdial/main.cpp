#include <QApplication>

#include "Driftdial/App/CatalogueWindow.hpp"
#include "Driftdial/Playback/BufferFolder.hpp"
#include "Platform/Lifecycle/TerminationSignals.hpp"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Driftdial"));
  QApplication::setOrganizationDomain(QStringLiteral("se.vyk"));
  QApplication::setQuitOnLastWindowClosed(false);
  // SIGTERM and friends quit like the menu does, so the window's player and
  // its stream buffer are destroyed and the buffer's files deleted.
  platform::TerminationSignals quitOnSignals;
  // Buffers of earlier runs that ended without cleaning up (killed, crashed).
  driftdial::BufferFolder::removeStale();
  driftdial::CatalogueWindow window;
  window.start();
  return QApplication::exec();
}
