#pragma once

#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace driftdial {

class CastDeviceRow;
class ChromecastManager;

// The content of the cast popover: one row per device of the cast manager
// (tick box, name, volume slider), a placeholder when there is none and a
// button that stops every cast. It keeps no cast state of its own: rows are
// drawn from the manager and every action goes to it; a click shows until the
// next rebuild, which follows the manager's onChange through the panel.
//
// The panel makes one on the first cast-button click, keeps it, sets
// streamProvider once and calls rebuild() before each showing and on every
// manager change while it is shown. Its widgets are built when it is first
// shown (or by loadViewIfNeeded()); until then rebuild() does nothing. Rows are
// kept across rebuilds, so a slider being dragged is never replaced.
//
// Main thread only. The manager must outlive it; streamProvider must capture
// its owner weakly.
class CastPopoverViewController final : public QWidget {
  Q_OBJECT
 public:
  // The stream a ticked device is to play.
  struct Stream {
    QUrl url;
    QString title;
    bool isHLS = false;
    bool operator==(const Stream&) const = default;
  };

  static constexpr int width = 320;
  static constexpr int minimumHeight = 80;
  static constexpr int maximumHeight = 460;

  explicit CastPopoverViewController(ChromecastManager& manager, QWidget* parent = nullptr);

  // Asked when the user ticks a device; nothing is cast when it answers nullopt.
  std::function<std::optional<Stream>()> streamProvider;

  bool isViewLoaded() const { return loaded_; }
  void loadViewIfNeeded();

  // Brings rows, placeholder, button and size in line with the manager.
  void rebuild();

  // The actions of a row's tick box and of the stop-all button.
  void toggleCast(const std::string& deviceKey, bool on);
  void stopAll();

  ChromecastManager& manager() const { return manager_; }
  // The rows in their order on screen.
  std::vector<CastDeviceRow*> rows() const;
  QPushButton* stopAllButton() const { return stopAllButton_; }
  QLabel* emptyLabel() const { return emptyLabel_; }
  QSize preferredContentSize() const { return preferredContentSize_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void loadView();

  ChromecastManager& manager_;
  bool loaded_ = false;
  QScrollArea* scrollView_ = nullptr;
  QWidget* stackView_ = nullptr;
  QVBoxLayout* stack_ = nullptr;
  std::map<std::string, CastDeviceRow*> rowsByKey_;
  QPushButton* stopAllButton_ = nullptr;
  QLabel* emptyLabel_ = nullptr;
  QSize preferredContentSize_;
};

}  // namespace driftdial
