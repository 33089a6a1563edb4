/*
 * Gives every lifecycle and event hook of a session controller a default body that completes at
 * once without touching the session, so a subclass overrides only the hooks it needs.
 */
#include "Beamwright/Public/Controllers/PlugIns/CastSessionController.hpp"

namespace beamwright {

namespace asio = boost::asio;

asio::awaitable<void> CastSessionController::didRegister(CastSession&) { co_return; }

asio::awaitable<void> CastSessionController::willUnregister(CastSession&) { co_return; }

asio::awaitable<void> CastSessionController::handleConnectionEvent(CastSessionTypes::ConnectionEvent, CastSession&) {
  co_return;
}

asio::awaitable<void> CastSessionController::handleStateEvent(CastSessionTypes::StateEvent, CastSession&) { co_return; }

}  // namespace beamwright
