#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <memory>

namespace driftdial {

class AudioPlayer;

// Stand-in front end until the panel exists: a tray item whose menu lists the
// catalogue by country (home country first) and plays the channel picked, and a
// window with the same tree where no tray host runs. Rebuilt whenever the
// channel store accepts a newer list. Main thread, lives for the process.
class CatalogueWindow : public QObject {
  Q_OBJECT
 public:
  CatalogueWindow();
  ~CatalogueWindow() override;
  void start();

 private:
  void fill();
  void play(const std::string& channelId);
  AudioPlayer& player();

  QSystemTrayIcon tray_;
  QMenu menu_;
  QTreeWidget tree_;
  std::unique_ptr<AudioPlayer> player_;  // made on the first pick
};

}  // namespace driftdial
