#include "Platform/MediaPlayer/GStreamerStartup.hpp"

#include <gst/gst.h>

#include <mutex>

namespace platform {

void initializeGStreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

}  // namespace platform
