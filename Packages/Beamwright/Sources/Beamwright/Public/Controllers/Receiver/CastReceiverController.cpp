#include "Beamwright/Public/Controllers/Receiver/CastReceiverController.hpp"

#include "Beamwright/Internal/Commanding/CastCommandDispatcher.hpp"
#include "Beamwright/Internal/Commanding/CastVolumeCommand.hpp"
#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "Beamwright/Internal/Protocol/Models/Receiver/CastWireReceiver.hpp"
#include "Beamwright/Internal/Session/CastStatusMapping.hpp"
#include "Beamwright/Internal/Support/OnExecutor.hpp"

namespace beamwright {

namespace asio = boost::asio;

namespace {

template <class Request>
asio::awaitable<CastRequestID> sendOnReceiver(std::shared_ptr<CastCommandDispatcher> dispatcher, Request request) {
  auto sending = dispatcher->send(CastNamespace::receiver(), CastMessageTarget::platform(), request);
  co_return co_await std::move(sending);
}

}  // namespace

CastReceiverController::CastReceiverController(asio::any_io_executor executor,
                                               std::shared_ptr<CastCommandDispatcher> dispatcher)
    : executor_(std::move(executor)), dispatcher_(std::move(dispatcher)) {}

asio::awaitable<CastRequestID> CastReceiverController::getStatus() {
  return onExecutor(executor_, sendOnReceiver(dispatcher_, CastWire::Receiver::GetStatusRequest{}));
}

asio::awaitable<CastRequestID> CastReceiverController::setVolume(double level) {
  return onExecutor(executor_, CastVolumeCommand::setLevel(dispatcher_, level));
}

asio::awaitable<CastRequestID> CastReceiverController::setMuted(bool muted) {
  return onExecutor(executor_, CastVolumeCommand::setMuted(dispatcher_, muted));
}

asio::awaitable<CastRequestID> CastReceiverController::launch(CastAppID appID) {
  CastWire::Receiver::LaunchRequest request;
  request.appId = std::move(appID);
  return onExecutor(executor_, sendOnReceiver(dispatcher_, std::move(request)));
}

asio::awaitable<std::optional<CastReceiverStatus>> CastReceiverController::launchAndAwaitReply(
    CastAppID appID, std::optional<double> timeoutSeconds) {
  CastWire::Receiver::LaunchRequest request;
  request.appId = std::move(appID);
  return onExecutor(executor_,
                    [](std::shared_ptr<CastCommandDispatcher> dispatcher, CastWire::Receiver::LaunchRequest request,
                       std::optional<double> timeoutSeconds) -> asio::awaitable<std::optional<CastReceiverStatus>> {
                      auto exchange = dispatcher->sendAndAwaitReply(
                          CastNamespace::receiver(), CastMessageTarget::platform(), request, timeoutSeconds);
                      const auto reply = co_await std::move(exchange);
                      // The LAUNCH was answered either way; a status we cannot read tells nothing more.
                      try {
                        const auto response =
                            CastMessageJSONCodec::decodePayload<CastWire::Receiver::StatusResponse>(reply.payloadUTF8);
                        co_return CastStatusMapping::mapReceiverStatus(response.status);
                      } catch (const std::exception&) {
                        co_return std::nullopt;
                      }
                    }(dispatcher_, std::move(request), timeoutSeconds));
}

asio::awaitable<CastRequestID> CastReceiverController::stop(std::optional<CastAppSessionID> sessionID) {
  CastWire::Receiver::StopRequest request;
  request.sessionId = std::move(sessionID);
  return onExecutor(executor_, sendOnReceiver(dispatcher_, std::move(request)));
}

asio::awaitable<CastRequestID> CastReceiverController::getAppAvailability(std::vector<CastAppID> appIDs) {
  CastWire::Receiver::GetAppAvailabilityRequest request;
  request.appId = std::move(appIDs);
  return onExecutor(executor_, sendOnReceiver(dispatcher_, std::move(request)));
}

}  // namespace beamwright
