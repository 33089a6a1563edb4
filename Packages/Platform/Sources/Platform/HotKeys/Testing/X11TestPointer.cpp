#include "Platform/HotKeys/Testing/X11TestPointer.hpp"

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace platform {
namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

}  // namespace

X11TestPointer::X11TestPointer(const QString& displayName) {
  const QByteArray name = displayName.toLocal8Bit();
  display_ = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
}

X11TestPointer::~X11TestPointer() {
  if (display_) XCloseDisplay(asDisplay(display_));
}

bool X11TestPointer::clickWhenFree(QPoint at) {
  if (!display_) return false;
  Display* display = asDisplay(display_);
  const Window root = DefaultRootWindow(display);
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (XGrabPointer(display, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess) {
      XUngrabPointer(display, CurrentTime);
      XSync(display, False);
      click(at);
      return true;
    }
    ::usleep(20'000);
  }
  return false;
}

void X11TestPointer::click(QPoint at) {
  if (!display_) return;
  Display* display = asDisplay(display_);
  XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

}  // namespace platform
