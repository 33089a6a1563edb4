#include <QApplication>

#include "Driftdial/App/CatalogueWindow.hpp"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Driftdial"));
  QApplication::setOrganizationDomain(QStringLiteral("se.vyk"));
  QApplication::setQuitOnLastWindowClosed(false);
  driftdial::CatalogueWindow window;
  window.start();
  return QApplication::exec();
}
