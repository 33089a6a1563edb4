#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "Platform/MediaPlayer/MediaPlayer.hpp"

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

namespace platform {

class GrowingFileFeeder;

// MediaPlayer over a GStreamer playbin. Every item gets a fresh pipeline;
// growing local files are fed through an appsrc by a GrowingFileFeeder. A
// jump in a growing Ogg file gets a fresh pipeline too, started there (its
// demuxer cannot seek in the feeder's source).
//
// Main thread only. GStreamer's C callbacks are static trampolines in the .cpp;
// bus messages reach the main thread as queued calls tagged with the pipeline's
// generation, and a message from an older pipeline is dropped there.
// The audio sink is a gst-launch description ("fakesink sync=true" in tests);
// empty means $DRIFTDIAL_AUDIO_SINK, else "autoaudiosink". A sink that names
// a device (as audioOutputDevices() describes them) falls back to that
// default when the device is no longer listed: when the sink fails (the
// device is gone before it opens, or takes the stream with it), or the sound
// server moves the stream away itself, the item is rebuilt on the default
// where it was, and onOutputLost is told once. Rebuilt, not left where the
// server moved it: the server keeps a preferred output for a stream routed to
// one (by a mixer, say) and would move it back there when the device
// returns, behind the owner's back. A move while the device is still listed
// (a mixer) is the listener's: the stream plays on where they put it.
// A desktop's server (with its restore modules) still moves even the rebuilt
// stream to the output a mixer last chose for the application when that one
// returns, and starts new streams there: playingOn() follows every such move
// (the sink's current device), so the owner can show where the sound is.
class GstMediaPlayer final : public MediaPlayer {
 public:
  explicit GstMediaPlayer(std::string audioSink = {});
  ~GstMediaPlayer() override;
  GstMediaPlayer(const GstMediaPlayer&) = delete;
  GstMediaPlayer& operator=(const GstMediaPlayer&) = delete;

  void replaceCurrentItem(std::optional<Item> item) override;
  std::optional<Item> currentItem() const override { return item_; }
  void play() override;
  void pause() override;
  double rate() const override { return rate_; }
  double currentTime() const override;
  std::optional<double> duration() const override;
  std::vector<TimeRange> seekableTimeRanges() const override;
  void seek(double seconds, bool exact) override;
  bool isSettling() const override;
  void setVolume(float volume) override;
  float volume() const override { return volume_; }
  Status status() const override { return status_; }
  std::string errorText() const override { return errorText_; }
  bool reachedEnd() const override { return reachedEnd_; }
  bool followsGrowingFile() const override;
  std::string playingOn() const override;
  // Builds the item again on the new sink, where it was (the place kept for
  // a recording or a seek under way), playing or paused as before.
  void setAudioOutput(const std::string& sink) override;

  struct Pipeline;
  struct Relay;

 private:
  friend struct Trampolines;
  // Builds a pipeline for `item` whose growing file starts at `startAt`.
  void load(std::optional<Item> item, double startAt);
  // An Ogg recording is jumped in by a fresh pipeline, started at the place.
  bool jumpsByReloading() const;
  void handleMessage(std::uint64_t generation, GstMessage* message, std::uint64_t asyncDoneIndex);
  void handleFirstAudio(std::uint64_t generation, std::chrono::steady_clock::time_point at);
  void teardown();
  void setStatus(Status status);
  void fail(std::string text);
  void applyPendingSeek();
  void handleOutputMoved(std::uint64_t generation);
  // True when the sink names a device that the desktop no longer lists.
  bool outputIsGone() const;
  // Leaves the lost output for the default one and plays the item there.
  void fallBackToDefaultOutput();
  void reopenWhereItIs();

  std::string audioSink_;
  bool sinkNamesDevice_ = false;  // cleared once the device is lost
  QObject context_;               // target of the queued calls from streaming threads
  std::unique_ptr<Pipeline> pipeline_;
  std::optional<Item> item_;
  std::uint64_t generation_ = 0;
  double rate_ = 0.0;
  float volume_ = 1.0f;
  Status status_ = Status::Unknown;
  std::string errorText_;
  bool reachedEnd_ = false;
  bool prerolled_ = false;
  // Target of a seek not yet finished; reported as the current time meanwhile.
  std::optional<double> pendingSeek_;
  bool pendingSeekExact_ = false;
  bool seekInFlight_ = false;
  std::uint64_t asyncDonesBeforeSeek_ = 0;
  mutable double lastPosition_ = 0.0;
};

}  // namespace platform
