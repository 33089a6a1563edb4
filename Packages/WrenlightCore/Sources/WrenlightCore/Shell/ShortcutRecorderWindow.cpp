/*
 * Records one key combination for the activation hot key. showAndRecord() shows the window and
 * creates a KeyMonitor, an application-wide event filter that swallows every shortcut override and
 * key press and passes each non-modifier press to handle(). handle() turns the press into a key
 * code (through the GlobalHotKeys scan-code table) and a HotkeyManager modifier mask. It then
 * cancels, beeps or completes. The Cancel button, Escape and the close button all end in
 * complete(), which reports only once, drops the monitor before calling onComplete and hides the
 * window afterwards if it still exists.
 */
#include "WrenlightCore/Shell/ShortcutRecorderWindow.hpp"

#include "Platform/HotKeys/X11GlobalHotKeys.hpp"
#include "WrenlightCore/HotkeyManager.hpp"
#include "WrenlightCore/Shell/ShellText.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace wrenlight {
namespace {

// Presses of these keys only change the modifiers; they are no combination.
bool isModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
      return true;
    default:
      return false;
  }
}

QFont systemFont(qreal points) {
  QFont font = QApplication::font();
  font.setPointSizeF(points);
  return font;
}

}  // namespace

// The application-wide key monitor: while it exists, key presses reach only
// the recorder. Shortcut overrides are accepted too, so no shortcut (the
// Cancel button's Escape included) fires in between.
class ShortcutRecorderWindow::KeyMonitor : public QObject {
 public:
  // The filter lives exactly as long as the monitor, so resetting monitor_ ends recording and
  // gives key presses back to the application.
  explicit KeyMonitor(ShortcutRecorderWindow* owner) : owner_(owner) { qApp->installEventFilter(this); }
  ~KeyMonitor() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // owner_ is a QPointer, so once the window is destroyed the filter stops intercepting and lets
    // events through.
    if (!owner_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // A modifier-only press is swallowed without effect, so recording waits for the key that
    // completes the combination.
    if (!isModifierKey(key->key())) owner_->handle(*key);
    // Returning true keeps the press from every widget, including the Cancel button and any
    // focused control.
    return true;
  }

 private:
  QPointer<ShortcutRecorderWindow> owner_;
};

ShortcutRecorderWindow::ShortcutRecorderWindow(Completion onComplete)
    : ShortcutRecorderWindow(std::move(onComplete), platform::X11GlobalHotKeys::shared()) {}

ShortcutRecorderWindow::ShortcutRecorderWindow(Completion onComplete, const platform::GlobalHotKeys& keyboard)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint),
      onComplete_(std::move(onComplete)),
      keyboard_(keyboard) {
  setWindowTitle(localized("set_activation_shortcut_title"));
  setFixedSize(380, 150);
  // Closing only hides the window; its owner keeps and destroys the object.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Centres the fixed 380x150 window in the primary screen's available area.
  if (const QScreen* screen = QApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  layoutContent();
}

ShortcutRecorderWindow::~ShortcutRecorderWindow() = default;

void ShortcutRecorderWindow::layoutContent() {
  auto* prompt = new QLabel(localized("press_shortcut"), this);
  prompt->setAlignment(Qt::AlignCenter);
  prompt->setFont(systemFont(14));

  auto* hint = new QLabel(localized("press_shortcut_hint"), this);
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  hint->setFont(systemFont(11));
  hint->setForegroundRole(QPalette::PlaceholderText);

  auto* cancel = new QPushButton(localized("cancel"), this);
  // While recording, the monitor swallows this shortcut's override, so Escape arrives in handle()
  // as a plain press instead.
  cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(cancel, &QPushButton::clicked, this, [this] { cancelPressed(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 32, 16, 16);
  layout->setSpacing(10);
  layout->addWidget(prompt, 0, Qt::AlignHCenter);
  layout->addWidget(hint);
  layout->addStretch();
  layout->addWidget(cancel, 0, Qt::AlignRight);
}

void ShortcutRecorderWindow::showAndRecord() {
  // A completed recorder never records again; the caller needs a new window.
  if (didComplete_) return;
  show();
  raise();
  activateWindow();
  startMonitor();
}

void ShortcutRecorderWindow::startMonitor() {
  // The guard keeps a second showAndRecord() from installing a second filter.
  if (!monitor_) monitor_ = std::make_unique<KeyMonitor>(this);
}

void ShortcutRecorderWindow::handle(const QKeyEvent& event) {
  // A mask of 0 means none of Control, Option, Shift or Command was held.
  const std::uint32_t mask = HotkeyManager::carbonModifiers(event.modifiers());
  std::optional<std::uint32_t> keyCode = keyboard_.keyCodeForScanCode(event.nativeScanCode());
  // If the table has no entry for the pressed scan code, Escape still maps to escapeKeyCode, so
  // Escape alone can always cancel.
  if (!keyCode && event.key() == Qt::Key_Escape) keyCode = escapeKeyCode;
  // Example: Escape with no modifier gives (53, 0) and cancels; Escape with Shift gives a nonzero
  // mask and completes with key code 53.
  if (keyCode == escapeKeyCode && mask == 0) {
    complete(std::nullopt, std::nullopt);
  } else if (mask == 0 || !keyCode) {
    // No modifier, or a key the hot keys cannot register.
    QApplication::beep();
  } else {
    complete(keyCode, mask);
  }
}

void ShortcutRecorderWindow::complete(std::optional<std::uint32_t> keyCode, std::optional<std::uint32_t> modifiers) {
  if (didComplete_) return;
  didComplete_ = true;
  // Dropping the monitor first lets onComplete show other windows that receive keys, and makes
  // isRecording() false inside the callback.
  monitor_.reset();
  // self turns null if onComplete destroys the window, so hide() is skipped on a destroyed object.
  QPointer<ShortcutRecorderWindow> self(this);
  if (onComplete_) onComplete_(keyCode, modifiers);
  if (self) hide();
}

void ShortcutRecorderWindow::cancelPressed() { complete(std::nullopt, std::nullopt); }

void ShortcutRecorderWindow::closeEvent(QCloseEvent* event) {
  // Already completed (for example, closed after a recorded combination): no second report.
  if (!didComplete_) complete(std::nullopt, std::nullopt);
  event->accept();
}

}  // namespace wrenlight
