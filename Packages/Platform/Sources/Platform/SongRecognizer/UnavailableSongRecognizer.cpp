/*
 * Answers every result() at once with a NotConfigured error carrying kDescription.
 */
#include "Platform/SongRecognizer/UnavailableSongRecognizer.hpp"

namespace platform {

QCoro::Task<SongRecognitionResult> UnavailableSongRecognizer::result() {
  co_return SongRecognitionResult::error(SongRecognitionResult::ErrorCode::NotConfigured,
                                         QString::fromLatin1(kDescription));
}

}  // namespace platform
