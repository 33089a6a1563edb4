#pragma once

#include <QLatin1StringView>

namespace driftdial::RecognitionKeys {

// User defaults: the recognition command as a list, program first; its clip's
// path is appended. Absent or empty: no recognizer is configured.
inline constexpr QLatin1StringView songRecognizerCommand{"songRecognizerCommand"};
// User defaults: seconds of audio recorded for each try of the command (default 5).
inline constexpr QLatin1StringView songRecognizerClipSeconds{"songRecognizerClipSeconds"};

}  // namespace driftdial::RecognitionKeys
