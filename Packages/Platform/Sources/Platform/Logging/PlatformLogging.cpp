#include "Platform/Logging/PlatformLogging.hpp"

namespace platform {

Q_LOGGING_CATEGORY(lcStorage, "driftdial.platform.storage")
Q_LOGGING_CATEGORY(lcKeychain, "driftdial.platform.keychain")
Q_LOGGING_CATEGORY(lcUpdater, "driftdial.platform.updater")
Q_LOGGING_CATEGORY(lcMediaPlayer, "driftdial.platform.mediaplayer")
Q_LOGGING_CATEGORY(lcMediaControls, "driftdial.platform.mediacontrols")
Q_LOGGING_CATEGORY(lcUrlScheme, "driftdial.platform.urlscheme")

}  // namespace platform
