#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/MediaPlayer/MediaPlayer.hpp"

namespace platform {

// A MediaPlayer without audio for tests of its users: the test scripts the
// timeline (time, duration, seekable ranges) and reads back what was asked.
// Seeks land at once, exactly where they were asked to; a move to another
// output is only recorded. An item's first audio reaches the output as it
// first plays (onFirstAudio, called there and then), unless the test holds it
// back (`soundsOnPlay` false) to let it come later, by audioArrives(), or
// never. Main thread only.
class FakeMediaPlayer final : public MediaPlayer {
 public:
  struct Seek {
    double seconds = 0;
    bool exact = false;
    bool operator==(const Seek&) const = default;
  };

  void replaceCurrentItem(std::optional<Item> item) override;
  std::optional<Item> currentItem() const override { return item_; }
  void play() override {
    rate_ = 1.0;
    ++playCalls;
    if (soundsOnPlay) audioArrives();
  }
  void pause() override {
    rate_ = 0.0;
    ++pauseCalls;
  }
  double rate() const override { return rate_; }
  double currentTime() const override { return time; }
  std::optional<double> duration() const override {
    ++durationReads;
    return itemDuration;
  }
  std::vector<TimeRange> seekableTimeRanges() const override { return seekable; }
  void seek(double seconds, bool exact) override;
  bool isSettling() const override { return settling; }
  void setVolume(float volume) override { volume_ = volume; }
  float volume() const override { return volume_; }
  Status status() const override { return status_; }
  bool followsGrowingFile() const override {
    ++followChecks;
    return item_ && item_->followsGrowth && following;
  }
  std::string playingOn() const override { return playsOn; }
  void setAudioOutput(const std::string& sink) override { outputs.push_back(sink); }

  void setStatus(Status status);
  // The current item's first audio reaches the output (told once an item).
  void audioArrives();

  // Scripted by the test.
  double time = 0;
  std::optional<double> itemDuration;
  std::vector<TimeRange> seekable;
  bool following = true;
  bool settling = false;
  std::string playsOn;  // where the sound server plays it
  bool soundsOnPlay = true;

  // Recorded for the test.
  std::vector<Item> items;
  std::vector<Seek> seeks;
  int playCalls = 0;
  int pauseCalls = 0;
  mutable int followChecks = 0;      // calls of followsGrowingFile()
  mutable int durationReads = 0;     // calls of duration(): looks at the newest data
  std::vector<std::string> outputs;  // every setAudioOutput(), in order

 private:
  std::optional<Item> item_;
  bool audioTold_ = false;  // for the current item
  double rate_ = 0.0;
  float volume_ = 1.0f;
  Status status_ = Status::Unknown;
};

}  // namespace platform
