// CastSession: sends on custom namespaces and the streams of their inbound messages.

#include "Beamwright/Internal/Commanding/CastMessageTarget.hpp"
#include "Beamwright/Internal/Session/CastNamespaceEventMapping.hpp"
#include "Beamwright/Internal/Session/CastSessionRuntime.hpp"
#include "Beamwright/Internal/Support/StreamMapping.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"

namespace beamwright {

namespace asio = boost::asio;

namespace {

// The transport case dereferences transportID(), so a transport target must carry an id.
CastMessageTarget messageTarget(const CastSession::NamespaceTarget& target) {
  switch (target.kind()) {
    case CastSession::NamespaceTarget::Case::platform:
      return CastMessageTarget::platform();
    case CastSession::NamespaceTarget::Case::transport:
      return CastMessageTarget::transport(*target.transportID());
    case CastSession::NamespaceTarget::Case::currentApplication:
      break;
  }
  // currentApplication breaks out to here, and so does any kind the switch does not list.
  return CastMessageTarget::currentApplication();
}

// Wraps the object in a JSONValue and converts it into the boost::json tree that the dispatcher's
// sends take.
boost::json::value payloadTree(JSONValue::Object payload) { return toJSON(JSONValue(std::move(payload))); }

}  // namespace

asio::awaitable<CastRequestID> CastSession::send(CastNamespace channel, NamespaceTarget target,
                                                 JSONValue::Object payload) {
  // The request id returned is the one the dispatcher takes and writes into the payload as
  // "requestId", replacing any the caller set.
  auto dispatcher = runtime_->dispatcher();
  auto sending = dispatcher->send(std::move(channel), messageTarget(target), payloadTree(std::move(payload)));
  co_return co_await std::move(sending);
}

asio::awaitable<CastSession::NamespaceMessage> CastSession::sendAndAwaitReply(CastNamespace channel,
                                                                              NamespaceTarget target,
                                                                              JSONValue::Object payload,
                                                                              std::optional<double> timeoutSeconds) {
  auto dispatcher = runtime_->dispatcher();
  // The dispatcher applies timeoutSeconds as given, absent included.
  auto exchange = dispatcher->sendAndAwaitReply(std::move(channel), messageTarget(target),
                                                payloadTree(std::move(payload)), timeoutSeconds);
  const auto reply = co_await std::move(exchange);
  // Converts the dispatcher's reply into the public NamespaceMessage form.
  co_return namespaceMessage(reply);
}

asio::awaitable<void> CastSession::sendUntracked(CastNamespace channel, NamespaceTarget target,
                                                 JSONValue::Object payload) {
  auto dispatcher = runtime_->dispatcher();
  // No request id is taken, and the payload is sent as built.
  auto sending = dispatcher->sendUntracked(std::move(channel), messageTarget(target), payloadTree(std::move(payload)));
  co_await std::move(sending);
}

asio::awaitable<CastRequestID> CastSession::sendBinary(CastNamespace channel, NamespaceTarget target,
                                                       std::vector<std::uint8_t> payload) {
  auto dispatcher = runtime_->dispatcher();
  // The raw bytes go to the dispatcher, which decodes them as a JSON object before writing
  // anything.
  auto sending = dispatcher->sendBinary(std::move(channel), messageTarget(target), std::move(payload));
  co_return co_await std::move(sending);
}

asio::awaitable<void> CastSession::sendBinaryUntracked(CastNamespace channel, NamespaceTarget target,
                                                       std::vector<std::uint8_t> payload) {
  auto dispatcher = runtime_->dispatcher();
  auto sending = dispatcher->sendBinaryUntracked(std::move(channel), messageTarget(target), std::move(payload));
  co_await std::move(sending);
}

asio::awaitable<UnboundedStream<CastSession::NamespaceMessage>> CastSession::namespaceMessages(
    std::optional<CastNamespace> channel) {
  // Copied into a local, so the runtime is held by this coroutine for its whole body.
  auto runtime = runtime_;
  // Each internal message is mapped through namespaceMessage on the runtime's executor; an absent
  // channel passes through and selects all non-core namespaces.
  co_return mapStream(runtime->executor(), runtime->namespaceMessages(std::move(channel)), namespaceMessage);
}

asio::awaitable<UnboundedStream<CastSession::NamespaceEvent>> CastSession::namespaceEvents(
    std::optional<CastNamespace> channel) {
  auto runtime = runtime_;
  // Same as namespaceMessages(), but each item is mapped through namespaceEvent, so binary
  // messages are carried too.
  co_return mapStream(runtime->executor(), runtime->namespaceEvents(std::move(channel)), namespaceEvent);
}

}  // namespace beamwright
