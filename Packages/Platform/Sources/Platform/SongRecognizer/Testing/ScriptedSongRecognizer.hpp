#pragma once

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "Platform/SongRecognizer/SongRecognizer.hpp"

namespace platform::testing {

// A recognizer that answers a script of results in order, each after an
// optional wait (run on the event loop, so tests move their injected clock in
// `beforeAnswer`). Past the end of the script it answers no-match. Records how
// often it was asked and cancelled. Main thread.
class ScriptedSongRecognizer : public SongRecognizer {
 public:
  struct Step {
    SongRecognitionResult result;
    // Runs just before the result is handed out (e.g. to advance a fake clock).
    std::function<void()> beforeAnswer;
  };

  // The counters outlive the recognizer, so a test can read them after its owner dropped it.
  struct Record {
    int resultCalls = 0;
    int cancelCalls = 0;
  };

  explicit ScriptedSongRecognizer(std::deque<Step> script, std::shared_ptr<Record> record = nullptr,
                                  std::chrono::milliseconds answerDelay = std::chrono::milliseconds(0));

  QCoro::Task<SongRecognitionResult> result() override;
  void cancel() override;

  const std::shared_ptr<Record>& record() const { return record_; }

 private:
  std::deque<Step> script_;
  std::shared_ptr<Record> record_;
  std::chrono::milliseconds answerDelay_;
};

}  // namespace platform::testing
