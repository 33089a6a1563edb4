/*
 * Shows the panel as a frameless popup placed against the tray icon, hides it when activation
 * moves to another window, and reports hiding and closing through callbacks. showAgainst chooses
 * the anchor and screen, then places the window with placement(). hideEvent restarts a timer,
 * which msSinceHidden reads so a caller can tell a tray click that just closed the popup from one
 * that should reopen it. useAsWindow turns the popup into an ordinary window that no longer closes
 * on deactivation.
 */
#include "Driftdial/Panel/PanelWindow.hpp"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace driftdial {

namespace {
// Pixels left between the anchor and the panel.
constexpr int kGap = 4;
}

PanelWindow::PanelWindow(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
  setFixedSize(kWidth, kHeight);
  // Closing only hides the panel, so the same object can be shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(QStringLiteral("Driftdial"));
}

QPoint PanelWindow::placement(const QRect& anchor, const QSize& size, const QRect& screen) {
  // Below an anchor in the upper half of the screen, above one in the lower half.
  const bool below = anchor.center().y() < screen.center().y();
  int x = anchor.center().x() - size.width() / 2;
  int y = below ? anchor.bottom() + 1 + kGap : anchor.top() - kGap - size.height();
  // The max() makes a window larger than the screen stick to its left or top edge instead of
  // giving clamp an inverted range.
  x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
  y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
  return {x, y};
}

void PanelWindow::showAgainst(const QRect& anchor) {
  // An invalid or empty anchor becomes a 1 × 1 rect at the pointer.
  const QRect where = anchor.isValid() && !anchor.isEmpty() ? anchor : QRect(QCursor::pos(), QSize(1, 1));
  QScreen* screen = QGuiApplication::screenAt(where.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // With no screen at all, the fallback rect at the origin still gives placement a bound.
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, kWidth, kHeight);
  move(placement(where, size(), available));
  show();
  raise();
  activateWindow();
}

void PanelWindow::useAsWindow() {
  asWindow_ = true;
  setWindowFlags(Qt::Window);
  setFixedSize(kWidth, kHeight);
}

qint64 PanelWindow::msSinceHidden() const {
  return hiddenAt_.isValid() ? hiddenAt_.elapsed() : std::numeric_limits<qint64>::max();
}

void PanelWindow::hideEvent(QHideEvent* event) {
  // Restarted before onHidden runs, so the callback already sees a time near zero.
  hiddenAt_.start();
  QWidget::hideEvent(event);
  if (onHidden) onHidden();
}

void PanelWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Focus went to another window: close like a transient popover.
  // A menu or alert opened from the panel keeps it open.
  if (!asWindow_ && event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() &&
      QGuiApplication::focusWindow() != nullptr && QApplication::activePopupWidget() == nullptr &&
      QApplication::activeModalWidget() == nullptr) {
    hide();
  }
}

void PanelWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A popup also closes on hide, so onClosed is sent only in window mode.
  if (asWindow_ && onClosed) onClosed();
}

void PanelWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::Mid));
  // A 1 px border in the Mid colour; the −1 adjustment keeps the right and bottom edges inside the
  // window.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace driftdial
