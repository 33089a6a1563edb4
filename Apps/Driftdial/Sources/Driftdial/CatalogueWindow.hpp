#pragma once

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTreeWidget>

namespace driftdial {

// Stand-in front end until the panel exists: a tray item whose menu lists the
// built-in catalogue by country, and a window with the same tree where no tray
// host runs. Lives on the main thread for the life of the process.
class CatalogueWindow : public QObject {
  Q_OBJECT
 public:
  CatalogueWindow();
  void start();

 private:
  void fill();
  QSystemTrayIcon tray_;
  QMenu menu_;
  QTreeWidget tree_;
};

}  // namespace driftdial
