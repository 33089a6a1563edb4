/*
 * Plays back a queue of scripted results for tests, one per result() call, and counts calls to
 * result() and cancel() in a Record that can be shared with the test.
 */
#include "Platform/SongRecognizer/Testing/ScriptedSongRecognizer.hpp"

#include "Platform/Concurrency/CancellableSleep.hpp"

namespace platform::testing {

ScriptedSongRecognizer::ScriptedSongRecognizer(std::deque<Step> script, std::shared_ptr<Record> record,
                                               std::chrono::milliseconds answerDelay)
    : script_(std::move(script)),
      record_(record ? std::move(record) : std::make_shared<Record>()),
      answerDelay_(answerDelay) {}

QCoro::Task<SongRecognitionResult> ScriptedSongRecognizer::result() {
  // Counted before the wait, so a call still pending already shows in the record.
  ++record_->resultCalls;
  // Always yield once, as a real recognizer would.
  auto waiting = sleepFor(answerDelay_);
  co_await waiting;
  // An exhausted script answers no-match.
  if (script_.empty()) co_return SongRecognitionResult::noMatch();
  Step step = std::move(script_.front());
  script_.pop_front();
  if (step.beforeAnswer) step.beforeAnswer();
  co_return std::move(step.result);
}

// Only counts: a pending result() still answers its scripted step.
void ScriptedSongRecognizer::cancel() { ++record_->cancelCalls; }

}  // namespace platform::testing
