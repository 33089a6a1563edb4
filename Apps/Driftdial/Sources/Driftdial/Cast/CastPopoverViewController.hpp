#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace driftdial {

// The content of the cast popover: one row per cast device with a tick box
// and a volume slider. The panel makes one on the first cast-button click,
// keeps it, sets streamProvider once and calls rebuild() before each showing
// and on every manager change while it is shown.
//
// Main thread only. streamProvider must capture its owner weakly.
class CastPopoverViewController : public QWidget {
 public:
  // The stream a ticked device is to play.
  struct Stream {
    QUrl url;
    QString title;
    bool isHLS = false;
    bool operator==(const Stream&) const = default;
  };

  using QWidget::QWidget;

  // Asked when the user ticks a device; nothing is cast when it answers nullopt.
  std::function<std::optional<Stream>()> streamProvider;

  // Re-synchronises the rows with the manager's devices and casts.
  virtual void rebuild() = 0;
};

}  // namespace driftdial
