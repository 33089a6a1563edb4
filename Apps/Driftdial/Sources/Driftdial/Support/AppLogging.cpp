#include "Driftdial/Support/AppLogging.hpp"

namespace driftdial {

Q_LOGGING_CATEGORY(lcApp, "driftdial.app")
Q_LOGGING_CATEGORY(lcPlayback, "driftdial.app.playback")
Q_LOGGING_CATEGORY(lcNowPlaying, "driftdial.app.nowplaying")
Q_LOGGING_CATEGORY(lcLibrary, "driftdial.app.library")
Q_LOGGING_CATEGORY(lcServices, "driftdial.app.services")
Q_LOGGING_CATEGORY(lcCast, "driftdial.app.cast")

}  // namespace driftdial
