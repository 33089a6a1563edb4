#pragma once

#include <QString>

namespace driftdial::PlayerDefaultsKeys {

// Written at every start of a channel; read back to resume the last channel.
inline const QString lastChannelId = QStringLiteral("lastChannelId");
inline const QString lastCountryCode = QStringLiteral("lastCountryCode");

}  // namespace driftdial::PlayerDefaultsKeys
