#include "Platform/MediaPlayer/GStreamerStartup.hpp"

#include <QPromise>

#include <pthread.h>

#include <memory>
#include <mutex>
#include <thread>

#include <gst/gst.h>

#include "Platform/Lifecycle/FatalSignalReport.hpp"

namespace platform {

void initializeGStreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

QFuture<void> startGStreamer() {
  static std::once_flag once;
  static auto* ready = new QFuture<void>();  // never destroyed: the thread may outlive main()
  std::call_once(once, [] {
    auto promise = std::make_shared<QPromise<void>>();
    *ready = promise->future();
    promise->start();
    std::thread([promise] {
      ::pthread_setname_np(::pthread_self(), "GStreamerStart");
      giveThreadASignalStack();
      initializeGStreamer();
      promise->finish();
    }).detach();
  });
  return *ready;
}

}  // namespace platform
