#include "Platform/MediaPlayer/MediaLog.hpp"

namespace platform {

// GStreamer's own details (source files, element paths) only when asked for
// with QT_LOGGING_RULES="driftdial.platform.media.debug=true".
Q_LOGGING_CATEGORY(lcMedia, "driftdial.platform.media", QtInfoMsg)

}  // namespace platform
