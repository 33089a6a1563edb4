/*
 * Sends the two multizone requests through the session's command dispatcher and reads the
 * multizone status from the session state store. Each is wrapped by onExecutor so the work runs on
 * the controller's executor. Commands return the request id the dispatcher assigns, while the
 * replies arrive separately and land in the store that status() reads.
 */
#include "Beamwright/Public/Controllers/Multizone/CastMultizoneController.hpp"

#include "Beamwright/Internal/Commanding/CastCommandDispatcher.hpp"
#include "Beamwright/Internal/Protocol/Models/Multizone/CastWireMultizone.hpp"
#include "Beamwright/Internal/Session/CastSessionStateStore.hpp"
#include "Beamwright/Internal/Support/OnExecutor.hpp"

namespace beamwright {

namespace asio = boost::asio;

namespace {

// The dispatcher is a by-value shared_ptr parameter, so the coroutine frame holds its own
// reference for as long as the send is suspended.
template <class Request>
asio::awaitable<CastRequestID> sendOnMultizone(std::shared_ptr<CastCommandDispatcher> dispatcher, Request request) {
  // Both multizone requests go on the multizone namespace to the platform endpoint, so only the
  // request type differs between getStatus() and getCastingGroups().
  auto sending = dispatcher->send(CastNamespace::multizone(), CastMessageTarget::platform(), request);
  co_return co_await std::move(sending);
}

// A coroutine rather than a plain call, so the store is read only when the awaitable runs on the
// executor chosen by onExecutor, not at the caller's call site.
asio::awaitable<std::optional<CastMultizoneStatus>> readStatus(std::shared_ptr<CastSessionStateStore> store) {
  co_return store->multizoneStatus();
}

}  // namespace

CastMultizoneController::CastMultizoneController(asio::any_io_executor executor,
                                                 std::shared_ptr<CastCommandDispatcher> dispatcher,
                                                 std::shared_ptr<CastSessionStateStore> stateStore)
    : executor_(std::move(executor)), dispatcher_(std::move(dispatcher)), stateStore_(std::move(stateStore)) {}

asio::awaitable<CastRequestID> CastMultizoneController::getStatus() {
  return onExecutor(executor_, sendOnMultizone(dispatcher_, CastWire::Multizone::GetStatusRequest{}));
}

asio::awaitable<CastRequestID> CastMultizoneController::getCastingGroups() {
  return onExecutor(executor_, sendOnMultizone(dispatcher_, CastWire::Multizone::GetCastingGroupsRequest{}));
}

asio::awaitable<std::optional<CastMultizoneStatus>> CastMultizoneController::status() {
  return onExecutor(executor_, readStatus(stateStore_));
}

}  // namespace beamwright
