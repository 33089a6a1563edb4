#pragma once
// Records the sound server's monitor (the sink the player plays into) on a
// thread of its own and hands each fragment, as 48 kHz mono S16 samples with
// the time its last sample arrived, to a callback on that thread.
// The source comes from DRIFTDIAL_MONITOR_SOURCE (DRIFTDIAL_SOUND_SERVER=1 in the sandbox).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

namespace bench {

class SoundMonitor {
 public:
  static constexpr int kRate = 48000;
  using Fragment = std::function<void(const std::int16_t* samples, std::size_t count,
                                      std::chrono::steady_clock::time_point lastArrived)>;

  SoundMonitor(const std::string& source, Fragment onFragment) : onFragment_(std::move(onFragment)) {
    gst_init(nullptr, nullptr);
    const std::string description =
        "pulsesrc device=" + source + " latency-time=10000" +
        " ! audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=" + std::to_string(kRate) +
        " ! appsink name=out sync=false max-buffers=400 drop=false";
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    g_clear_error(&error);
    if (pipeline_ == nullptr) return;
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return;
    running_ = true;
    thread_ = std::thread([this] { pull(); });
  }
  ~SoundMonitor() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (pipeline_ != nullptr) gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (sink_ != nullptr) gst_object_unref(sink_);
    if (pipeline_ != nullptr) gst_object_unref(pipeline_);
  }
  SoundMonitor(const SoundMonitor&) = delete;
  SoundMonitor& operator=(const SoundMonitor&) = delete;

  bool running() const { return running_; }

 private:
  void pull() {
    while (running_) {
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 100 * GST_MSECOND);
      if (sample == nullptr) continue;
      const auto arrived = std::chrono::steady_clock::now();
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      GstMapInfo map;
      if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        onFragment_(reinterpret_cast<const std::int16_t*>(map.data), map.size / sizeof(std::int16_t), arrived);
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
    }
  }

  Fragment onFragment_;
  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace bench
