/*
 * Records a PulseAudio source through a GStreamer pipeline as 48 kHz mono S16 and pulls its
 * samples on a worker thread, handing each fragment and its arrival time to a callback. SilenceLog
 * and HeardSeconds each own a monitor whose callback feeds their hear() under a mutex. The first
 * tracks runs of near-zero samples after the first sound; the second cuts the stream into 0.1 s
 * blocks, judged loud or quiet and given a pitch from zero crossings. Readers take the same mutex
 * and copy results out.
 */
#include "Platform/MediaPlayer/Testing/SoundMonitor.hpp"

#include <cstdlib>

#include "Platform/MediaPlayer/Testing/TestMedia.hpp"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

namespace platform::testing {

namespace {
constexpr long kShortestSilence = SoundMonitor::kRate / 50;  // 20 ms
// The test tones peak near 26000; anything at or under this is silence.
constexpr int kSilence = 64;
}  // namespace

SoundMonitor::SoundMonitor(const std::string& source, Fragment onFragment, const std::string& server)
    : onFragment_(std::move(onFragment)) {
  gst_init(nullptr, nullptr);
  const std::string description =
      "pulsesrc " + (server.empty() ? std::string() : "server=" + server + " ") + "device=" + source +
      " latency-time=10000 ! audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=" + std::to_string(kRate) +
      " ! appsink name=out sync=false max-buffers=400 drop=false";
  GError* error = nullptr;
  pipeline_ = gst_parse_launch(description.c_str(), &error);
  g_clear_error(&error);
  // If parsing or starting fails, running_ stays false and no thread starts; the destructor still
  // releases what was made.
  if (pipeline_ == nullptr) return;
  sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return;
  running_ = true;
  thread_ = std::thread([this] { pull(); });
}

SoundMonitor::~SoundMonitor() {
  // The thread stops first, within one 100 ms pull timeout, before the pipeline and sink it reads
  // are torn down.
  running_ = false;
  if (thread_.joinable()) thread_.join();
  if (pipeline_ != nullptr) gst_element_set_state(pipeline_, GST_STATE_NULL);
  if (sink_ != nullptr) gst_object_unref(sink_);
  if (pipeline_ != nullptr) gst_object_unref(pipeline_);
}

void SoundMonitor::pull() {
  while (running_) {
    // A timed pull rather than a blocking one lets the loop notice running_ turning false.
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 100 * GST_MSECOND);
    if (sample == nullptr) continue;
    const auto arrived = std::chrono::steady_clock::now();
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // The pointer is valid only while the buffer is mapped, so the callback must not keep it.
      onFragment_(reinterpret_cast<const std::int16_t*>(map.data), map.size / sizeof(std::int16_t), arrived);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
}

SilenceLog::SilenceLog(const std::string& source, const std::string& server)
    : monitor_(
          source,
          [this](const std::int16_t* samples, std::size_t count, Clock::time_point arrived) {
            hear(samples, count, arrived);
          },
          server) {}

bool SilenceLog::heardSound() const {
  std::lock_guard lock(mutex_);
  return heard_;
}

SilenceLog::Clock::time_point SilenceLog::lastSound() const {
  std::lock_guard lock(mutex_);
  return lastSound_;
}

std::vector<SilenceLog::Silence> SilenceLog::silences() const {
  std::lock_guard lock(mutex_);
  auto all = silences_;
  // A run still under way is reported as ending at the last fragment's arrival, without being
  // stored.
  if (silentRun_ >= kShortestSilence) all.push_back({lastSound_, lastArrived_, silentRun_});
  return all;
}

void SilenceLog::hear(const std::int16_t* samples, std::size_t count, Clock::time_point arrived) {
  std::lock_guard lock(mutex_);
  lastArrived_ = arrived;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::abs(static_cast<int>(samples[i])) <= kSilence) {
      // Quiet before the first sound is not counted, so leading silence is never logged.
      silentRun_ += heard_ ? 1 : 0;
      continue;
    }
    // The last sample of the fragment arrived now; this one that much earlier.
    const auto at = arrived - std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(static_cast<double>(count - i) / SoundMonitor::kRate));
    // A silence ends at the first loud sample after it; with count 4800 and i 0, that sample is
    // placed 0.1 s before arrival.
    if (silentRun_ >= kShortestSilence) silences_.push_back({lastSound_, at, silentRun_});
    silentRun_ = 0;
    heard_ = true;
    lastSound_ = at;
  }
}

HeardSeconds::HeardSeconds(const std::string& source, const std::string& server)
    : monitor_(
          source,
          [this](const std::int16_t* samples, std::size_t count, Clock::time_point arrived) {
            hear(samples, count, arrived);
          },
          server) {}

void HeardSeconds::hear(const std::int16_t* samples, std::size_t count, Clock::time_point lastArrived) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < count; ++i) {
    const auto at = lastArrived - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                      static_cast<double>(count - i) / SoundMonitor::kRate));
    const int value = samples[i];
    // Each new block resets its counters; its time is its first sample until a loud sample
    // replaces it.
    if (filled_ == 0) {
      current_ = Block{at, false, -1};
      crossings_ = 0;
      loudSamples_ = 0;
    }
    if (std::abs(value) > 1000) {
      if (loudSamples_ == 0) current_.firstLoud = at;
      ++loudSamples_;
    }
    // previous_ carries across blocks and fragments, so a crossing at a boundary counts in the
    // next block.
    if ((value >= 0) != (previous_ >= 0)) ++crossings_;
    previous_ = value;
    if (++filled_ == kBlock) {
      // Loud when more than 2400 of the 4800 samples exceed 1000 in size.
      current_.loud = loudSamples_ > static_cast<int>(kBlock / 2);
      // A sine crosses zero twice per cycle; 88 crossings in 0.1 s give 440 Hz, which
      // secondOfPitch maps to second 2.
      current_.second = TestMedia::secondOfPitch(crossings_ / 2.0 / 0.1);
      blocks_.push_back(current_);
      filled_ = 0;
    }
  }
}

std::vector<HeardSeconds::Block> HeardSeconds::loudSince(Clock::time_point from) const {
  std::lock_guard lock(mutex_);
  std::vector<Block> loud;
  for (const Block& block : blocks_)
    if (block.loud && block.firstLoud >= from) loud.push_back(block);
  return loud;
}

std::optional<HeardSeconds::Block> HeardSeconds::firstSounding(Clock::time_point from, int second) const {
  const int period = TestMedia::kSecondTonePeriod;
  for (const Block& block : loudSince(from))
    if (block.second == second % period || block.second == (second + 1) % period) return block;
  return std::nullopt;
}

}  // namespace platform::testing
