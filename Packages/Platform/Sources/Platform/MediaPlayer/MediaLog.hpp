#pragma once

#include <QLoggingCategory>

namespace platform {

// Log lines of the media player layer ("driftdial.platform.media"): stream
// errors with GStreamer's own text, ends of stream. Filter with QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(lcMedia)

}  // namespace platform
