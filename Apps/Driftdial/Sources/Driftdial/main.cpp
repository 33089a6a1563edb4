#include <QApplication>

#include "Driftdial/App/AppDelegate.hpp"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Driftdial"));
  QApplication::setOrganizationDomain(QStringLiteral("se.vyk"));
  QApplication::setQuitOnLastWindowClosed(false);
  driftdial::AppDelegate delegate;
  delegate.applicationDidFinishLaunching();
  return QApplication::exec();
}
