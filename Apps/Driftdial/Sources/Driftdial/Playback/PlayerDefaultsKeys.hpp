#pragma once

#include <QLatin1StringView>

namespace driftdial::PlayerDefaultsKeys {

// Written at every start of a channel; read back to resume the last channel.
inline constexpr QLatin1StringView lastChannelId{"lastChannelId"};
inline constexpr QLatin1StringView lastCountryCode{"lastCountryCode"};
// The GStreamer sink of the output the listener picked; absent = the system's default.
inline constexpr QLatin1StringView audioOutputSink{"audioOutputSink"};
// Its name as the output menu showed it.
inline constexpr QLatin1StringView audioOutputName{"audioOutputName"};

}  // namespace driftdial::PlayerDefaultsKeys
