#include "Beamwright/Public/Controllers/PlugIns/CastAppController.hpp"

#include "Beamwright/Public/Core/CastError.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"

namespace beamwright {

namespace asio = boost::asio;

CastSessionTypes::NamespaceTarget CastAppController::messageTarget() const {
  return CastSessionTypes::NamespaceTarget::currentApplication();
}

asio::awaitable<CastRequestID> CastAppController::send(JSONValue::Object, CastSession&, bool) {
  throw CastError::unsupportedFeature("not yet");
  co_return CastRequestID(0);
}

asio::awaitable<CastSessionTypes::NamespaceMessage> CastAppController::sendAndAwaitReply(JSONValue::Object,
                                                                                         CastSession&,
                                                                                         std::optional<double>, bool) {
  throw CastError::unsupportedFeature("not yet");
  co_return CastSessionTypes::NamespaceMessage{};
}

asio::awaitable<void> CastAppController::sendUntracked(JSONValue::Object, CastSession&, bool) {
  throw CastError::unsupportedFeature("not yet");
  co_return;
}

asio::awaitable<bool> CastAppController::ensureAppReady(CastSession&) {
  throw CastError::unsupportedFeature("not yet");
  co_return false;
}

asio::awaitable<bool> CastAppController::isAppReady(CastSession&) { co_return false; }

asio::awaitable<bool> CastAppController::isControllerReady(CastSession&) { co_return false; }

CastNamespace CastAppController::requireControllerNamespace() const {
  throw CastError::invalidArgument("CastAppController requires a namespace to send messages");
}

asio::awaitable<CastNamespace> CastAppController::prepareSend(CastSession&, bool) {
  co_return requireControllerNamespace();
}

}  // namespace beamwright
