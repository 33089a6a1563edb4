#include "Platform/MediaPlayer/GStreamerStartup.hpp"

#include <gst/gst.h>
#include <pthread.h>

#include <mutex>
#include <thread>

namespace platform {

void initializeGStreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

void initializeGStreamerInBackground() {
  // Joined when the program ends, should it end before the registry is loaded.
  struct Starter {
    std::thread thread{[] {
      ::pthread_setname_np(::pthread_self(), "gst-init");
      initializeGStreamer();
    }};
    ~Starter() {
      if (thread.joinable()) thread.join();
    }
  };
  static Starter starter;
}

}  // namespace platform
