#pragma once
// The receiver SET_VOLUME both the receiver and the media controller send to
// "receiver-0": the volume object holds only the level or only the mute flag,
// never both. Awaited on the session's strand.

#include "Beamwright/Internal/Commanding/CastCommandDispatcher.hpp"

#include <memory>

namespace beamwright::CastVolumeCommand {

boost::asio::awaitable<CastRequestID> setLevel(std::shared_ptr<CastCommandDispatcher> dispatcher, double level);
boost::asio::awaitable<CastRequestID> setMuted(std::shared_ptr<CastCommandDispatcher> dispatcher, bool muted);

}  // namespace beamwright::CastVolumeCommand
