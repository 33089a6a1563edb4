#pragma once

#include <QPoint>
#include <QString>

namespace platform {

// The sandbox display's mouse: moves and clicks through XTest on a connection of
// its own, as a user would. Main thread only.
class X11TestPointer {
 public:
  explicit X11TestPointer(const QString& displayName = {});
  ~X11TestPointer();
  X11TestPointer(const X11TestPointer&) = delete;
  X11TestPointer& operator=(const X11TestPointer&) = delete;

  bool isConnected() const { return display_ != nullptr; }

  // A left click at a point of the screen. Tests run side by side on one
  // display, and while another process's popup is open it holds the pointer
  // grab: the click would only close that popup. So this first waits (up to
  // ten seconds) until nobody holds the pointer; false if that never happened.
  bool clickWhenFree(QPoint at);

  // A left click at once, for a point inside this process's own open popup,
  // which holds the grab itself.
  void click(QPoint at);

 private:
  void* display_ = nullptr;  // Display*, kept out of this header
};

}  // namespace platform
