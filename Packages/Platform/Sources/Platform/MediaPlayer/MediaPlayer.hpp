#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class RecordingIndex;

// A media player with one current item: an HLS playlist, an HTTP stream or a
// local file (optionally one that keeps growing while it plays).
//
// Lives on the Qt main thread; every member is called there and every stored
// callback is invoked there. Callbacks must stay valid until the player is
// destroyed or they are replaced; owners capture themselves weakly.
class MediaPlayer {
 public:
  enum class Status { Unknown, ReadyToPlay, Failed };

  // Seconds on the item's own timeline.
  struct TimeRange {
    double start = 0;
    double end = 0;
    bool operator==(const TimeRange&) const = default;
  };

  struct Item {
    std::string url;             // http(s)://, file:// or a plain absolute path
    bool followsGrowth = false;  // local file still being written: wait for data instead of ending
    // The writer cuts the file back by renaming over it a new file that starts
    // with the old one's last `replacedKeepingLastBytes` bytes and goes on
    // growing: playback then carries on in the new file without a gap.
    std::optional<std::int64_t> replacedKeepingLastBytes;
    // The writer's time index of a growing file (required for one): seeks,
    // the seekable range and the duration come from it.
    std::shared_ptr<RecordingIndex> index;
    bool operator==(const Item&) const = default;

    static Item stream(std::string url) { return Item{std::move(url), false, std::nullopt, nullptr}; }
    static Item growingFile(std::string path, std::shared_ptr<RecordingIndex> index,
                            std::optional<std::int64_t> replacedKeepingLastBytes = std::nullopt) {
      return Item{std::move(path), true, replacedKeepingLastBytes, std::move(index)};
    }
  };

  virtual ~MediaPlayer() = default;

  // Replaces the current item (nullopt: none). The new item starts paused
  // unless the player was told to play. A growing file that starts paused is
  // made ready to sound at once but reaches ReadyToPlay only once played.
  virtual void replaceCurrentItem(std::optional<Item> item) = 0;
  virtual std::optional<Item> currentItem() const = 0;

  virtual void play() = 0;
  virtual void pause() = 0;
  // 1.0 after play(), 0.0 after pause() or before the first play().
  virtual double rate() const = 0;

  virtual double currentTime() const = 0;
  // Absent while unknown and for live streams without an end.
  virtual std::optional<double> duration() const = 0;
  virtual std::vector<TimeRange> seekableTimeRanges() const = 0;
  // exact: land on the requested time (zero tolerance); otherwise the nearest
  // position the source can seek to cheaply.
  virtual void seek(double seconds, bool exact) = 0;
  // True while the item is not yet playing as asked: being loaded, changing
  // state or seeking. Its position may stand still meanwhile without anything
  // being wrong.
  virtual bool isSettling() const { return false; }

  virtual void setVolume(float volume) = 0;
  virtual float volume() const = 0;

  virtual Status status() const = 0;
  // Why the item failed, in the media framework's words (empty unless Failed).
  virtual std::string errorText() const { return {}; }
  // The item played to its end (a stream the server closed, a finished file);
  // cleared by the next item. A growing file never ends while it is followed.
  virtual bool reachedEnd() const { return false; }
  // True while a growing-file item still reads the file that sits at its path
  // (or its announced replacement). It turns false when the file was replaced
  // in another way and the old one is read to its end: only then does
  // reopening the path bring new data.
  virtual bool followsGrowingFile() const = 0;
  // The output the sound server plays the item to now, described as
  // audioOutputDevices() describes outputs; empty while unknown (nothing
  // plays yet, or a sink that does not tell). The server may move a stream
  // (a mixer, or its own restore of a stream's last output), so this can
  // differ from the output the player was made for.
  virtual std::string playingOn() const { return {}; }
  // Plays on `sink` from now on (an output as audioOutputDevices() describes
  // it; empty: the default output). The current item moves there where it
  // is: its place and whether it plays are kept. A player without a choice of
  // outputs ignores it.
  virtual void setAudioOutput(const std::string& sink) { (void)sink; }

  std::function<void()> onStatusChange;
  // The first audio buffer of the current item reached the audio sink.
  std::function<void(std::chrono::steady_clock::time_point)> onFirstAudio;
  // The sound output the player was made for went away (a headset unplugged):
  // it now plays on the system's default output. Called once, with the sink
  // it was made for.
  std::function<void(const std::string& lostSink)> onOutputLost;
  // The player moved the position by itself (to the oldest kept second after
  // the writer cut away what it was about to play, or to where it was on
  // another output); called once the jump is asked.
  std::function<void()> onJump;
};

// Makes the players the application plays through (tests hand in fakes or a
// player with a silent sink).
using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>()>;

}  // namespace platform
