#pragma once

#include "Platform/SongRecognizer/SongRecognizer.hpp"

namespace platform {

// The default on Linux, which has no system song recognizer: every result() is
// at once an error with ErrorCode::NotConfigured, so callers can say so instead
// of pretending nothing matched.
class UnavailableSongRecognizer : public SongRecognizer {
 public:
  static constexpr const char* kDescription = "no song recognizer is configured";

  QCoro::Task<SongRecognitionResult> result() override;
  void cancel() override {}
};

}  // namespace platform
