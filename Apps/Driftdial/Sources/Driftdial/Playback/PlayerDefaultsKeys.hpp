#pragma once

#include <QLatin1StringView>

namespace driftdial::PlayerDefaultsKeys {

// Written at every start of a channel; read back to resume the last channel.
inline constexpr QLatin1StringView lastChannelId{"lastChannelId"};
inline constexpr QLatin1StringView lastCountryCode{"lastCountryCode"};

}  // namespace driftdial::PlayerDefaultsKeys
