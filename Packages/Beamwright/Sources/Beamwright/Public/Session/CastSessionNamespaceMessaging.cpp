#include "Beamwright/Public/Core/CastError.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"

namespace beamwright {

namespace asio = boost::asio;

asio::awaitable<CastRequestID> CastSession::send(CastNamespace, NamespaceTarget, JSONValue::Object) {
  throw CastError::unsupportedFeature("not yet");
  co_return CastRequestID(0);
}

asio::awaitable<CastSession::NamespaceMessage> CastSession::sendAndAwaitReply(CastNamespace, NamespaceTarget,
                                                                              JSONValue::Object,
                                                                              std::optional<double>) {
  throw CastError::unsupportedFeature("not yet");
  co_return NamespaceMessage{};
}

asio::awaitable<void> CastSession::sendUntracked(CastNamespace, NamespaceTarget, JSONValue::Object) {
  throw CastError::unsupportedFeature("not yet");
  co_return;
}

asio::awaitable<CastRequestID> CastSession::sendBinary(CastNamespace, NamespaceTarget, std::vector<std::uint8_t>) {
  throw CastError::unsupportedFeature("not yet");
  co_return CastRequestID(0);
}

asio::awaitable<void> CastSession::sendBinaryUntracked(CastNamespace, NamespaceTarget, std::vector<std::uint8_t>) {
  throw CastError::unsupportedFeature("not yet");
  co_return;
}

asio::awaitable<UnboundedStream<CastSession::NamespaceMessage>> CastSession::namespaceMessages(
    std::optional<CastNamespace>) {
  co_return UnboundedStream<NamespaceMessage>();
}

asio::awaitable<UnboundedStream<CastSession::NamespaceEvent>> CastSession::namespaceEvents(
    std::optional<CastNamespace>) {
  co_return UnboundedStream<NamespaceEvent>();
}

}  // namespace beamwright
