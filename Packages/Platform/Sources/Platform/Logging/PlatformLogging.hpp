#pragma once

#include <QLoggingCategory>

namespace platform {

// The platform layers' logging categories, one per layer, all under
// "driftdial.platform". Turn them up or down with QT_LOGGING_RULES, for example
// QT_LOGGING_RULES="driftdial.platform.*.debug=true". Messages never carry a
// secret or a user's credential.
Q_DECLARE_LOGGING_CATEGORY(lcStorage)        // driftdial.platform.storage: settings and cloud files
Q_DECLARE_LOGGING_CATEGORY(lcKeychain)       // driftdial.platform.keychain: the Secret Service
Q_DECLARE_LOGGING_CATEGORY(lcUpdater)        // driftdial.platform.updater: the update feed
Q_DECLARE_LOGGING_CATEGORY(lcMediaPlayer)    // driftdial.platform.mediaplayer: GStreamer playback
Q_DECLARE_LOGGING_CATEGORY(lcMediaControls)  // driftdial.platform.mediacontrols: MPRIS
Q_DECLARE_LOGGING_CATEGORY(lcUrlScheme)      // driftdial.platform.urlscheme: the single-instance socket

}  // namespace platform
