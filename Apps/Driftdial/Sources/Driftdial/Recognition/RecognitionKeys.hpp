#pragma once

#include <QString>

namespace driftdial::RecognitionKeys {

// User defaults: the recognition command as a list, program first; its clip's
// path is appended. Absent or empty: no recognizer is configured.
inline const QString songRecognizerCommand = QStringLiteral("songRecognizerCommand");
// User defaults: seconds of audio recorded for each try of the command (default 5).
inline const QString songRecognizerClipSeconds = QStringLiteral("songRecognizerClipSeconds");

}  // namespace driftdial::RecognitionKeys
