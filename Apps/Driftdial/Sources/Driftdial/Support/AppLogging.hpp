#pragma once

#include <QLoggingCategory>

namespace driftdial {

// The application's logging categories, one per feature folder, all under
// "driftdial.app". Turn them up or down with QT_LOGGING_RULES, for example
// QT_LOGGING_RULES="driftdial.app.nowplaying.debug=true". Console lines whose
// exact text is part of the product (HistoryStore's open failure) are written
// verbatim instead, without a category prefix.
Q_DECLARE_LOGGING_CATEGORY(lcApp)         // driftdial.app: start-up, endpoint settings, updates, URLs
Q_DECLARE_LOGGING_CATEGORY(lcPlayback)    // driftdial.app.playback
Q_DECLARE_LOGGING_CATEGORY(lcNowPlaying)  // driftdial.app.nowplaying
Q_DECLARE_LOGGING_CATEGORY(lcLibrary)     // driftdial.app.library
Q_DECLARE_LOGGING_CATEGORY(lcServices)    // driftdial.app.services
Q_DECLARE_LOGGING_CATEGORY(lcCast)        // driftdial.app.cast

}  // namespace driftdial
