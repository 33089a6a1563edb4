#include "Beamwright/Public/Controllers/PlugIns/CastSessionController.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"

namespace beamwright {

namespace asio = boost::asio;

struct CastSession::Fanout {};

asio::awaitable<CastSession::NamespaceHandlerToken> CastSession::registerNamespaceHandler(
    std::shared_ptr<CastSessionNamespaceHandler>) {
  co_return NamespaceHandlerToken{};
}

asio::awaitable<CastSession::ControllerToken> CastSession::registerController(std::shared_ptr<CastSessionController>) {
  co_return ControllerToken{};
}

asio::awaitable<std::vector<CastSession::ControllerToken>> CastSession::registerControllers(
    std::vector<std::shared_ptr<CastSessionController>>) {
  co_return std::vector<ControllerToken>{};
}

asio::awaitable<void> CastSession::unregisterNamespaceHandler(NamespaceHandlerToken) { co_return; }
asio::awaitable<void> CastSession::unregisterNamespaceHandler(ControllerToken) { co_return; }
asio::awaitable<void> CastSession::unregisterController(ControllerToken) { co_return; }
asio::awaitable<void> CastSession::unregisterControllers(std::vector<ControllerToken>) { co_return; }
asio::awaitable<void> CastSession::removeAllNamespaceHandlers() { co_return; }

bool CastSession::hasFanoutTasks() const { return false; }

void CastSession::startNamespaceHandlerFanoutIfNeeded() {}
void CastSession::startControllerFanoutIfNeeded() {}
void CastSession::stopControllerFanoutIfNeeded(bool) {}
void CastSession::stopNamespaceHandlerFanout() {}
std::shared_ptr<CastSession> CastSession::strongSelf() { return weak_from_this().lock(); }

}  // namespace beamwright
