#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

#include <functional>

namespace driftdial {

// The panel's frameless popup window: 320 × 380, placed against the tray
// icon (below it on a top panel, above it on a bottom one) or at the pointer
// when the tray host reports no geometry, always kept on the screen. Being a
// popup it closes when the user clicks elsewhere or it loses focus. Where the
// desktop has no tray it becomes a normal window instead (useAsWindow()).
//
// Main thread. onHidden and onClosed must not outlive what they capture.
class PanelWindow : public QWidget {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 380;

  explicit PanelWindow(QWidget* parent = nullptr);

  // Shows the window against `anchor` (global coordinates; empty = the pointer).
  void showAgainst(const QRect& anchor);

  // The top-left corner that puts a window of `size` against `anchor` inside `screen`.
  static QPoint placement(const QRect& anchor, const QSize& size, const QRect& screen);

  // Milliseconds since the window last hid (a large value when it never did).
  qint64 msSinceHidden() const;

  // A titled desktop window that stays open until the listener closes it.
  void useAsWindow();
  bool isUsedAsWindow() const { return asWindow_; }

  std::function<void()> onHidden;
  // The listener closed the window (only as a window).
  std::function<void()> onClosed;

 protected:
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QElapsedTimer hiddenAt_;
  bool asWindow_ = false;
};

}  // namespace driftdial
