#include "Platform/MediaPlayer/MediaLog.hpp"

namespace platform {

Q_LOGGING_CATEGORY(lcMedia, "driftdial.platform.media")

}  // namespace platform
