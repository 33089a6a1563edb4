#include <QApplication>
#include <QIcon>

#include "Driftdial/App/AppDelegate.hpp"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Driftdial"));
  QApplication::setOrganizationDomain(QStringLiteral("se.vyk"));
  QApplication::setQuitOnLastWindowClosed(false);
  // Symbolic control icons come from the freedesktop theme; Adwaita where the desktop names none.
  QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  driftdial::AppDelegate delegate;
  delegate.applicationDidFinishLaunching();
  return QApplication::exec();
}
