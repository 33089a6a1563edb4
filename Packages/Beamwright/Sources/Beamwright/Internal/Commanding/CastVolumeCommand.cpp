/*
 * Builds SET_VOLUME on the receiver namespace for the platform endpoint: setLevel fills only the
 * level, setMuted only the mute flag, and both go through one helper that yields the dispatcher's
 * request id.
 */
#include "Beamwright/Internal/Commanding/CastVolumeCommand.hpp"

#include "Beamwright/Internal/Protocol/Models/Receiver/CastWireReceiver.hpp"

namespace beamwright::CastVolumeCommand {

namespace asio = boost::asio;

namespace {

asio::awaitable<CastRequestID> sendVolume(std::shared_ptr<CastCommandDispatcher> dispatcher,
                                          CastWire::Receiver::Volume volume) {
  CastWire::Receiver::SetVolumeRequest request;
  request.volume = volume;
  auto sending = dispatcher->send(CastNamespace::receiver(), CastMessageTarget::platform(), request);
  co_return co_await std::move(sending);
}

}  // namespace

asio::awaitable<CastRequestID> setLevel(std::shared_ptr<CastCommandDispatcher> dispatcher, double level) {
  // Not a coroutine itself: the dispatcher is moved into sendVolume, whose coroutine frame keeps
  // it alive until the send ends.
  return sendVolume(std::move(dispatcher), CastWire::Receiver::Volume{level, std::nullopt});
}

asio::awaitable<CastRequestID> setMuted(std::shared_ptr<CastCommandDispatcher> dispatcher, bool muted) {
  return sendVolume(std::move(dispatcher), CastWire::Receiver::Volume{std::nullopt, muted});
}

}  // namespace beamwright::CastVolumeCommand
