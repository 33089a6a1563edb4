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

// Whether a reply carrying our LAUNCH's id is its answer: a status that names the application
// launched. A device sends the status a request caused to every sender, with that request's id,
// so a status with our id that names another application or none is another sender's answer
// (its GET_STATUS or its LAUNCH, numbered as ours by chance), not ours. Refusals are ours: a
// device sends them to the requester alone.
bool answersLaunchOf(const boost::json::object& payload, const CastAppID& appID) {
  const auto* type = payload.if_contains("type");
  const auto* status = payload.if_contains("status");
  if (type == nullptr || *type != "RECEIVER_STATUS" || status == nullptr || !status->is_object()) {
    return false;
  }
  const auto* applications = status->get_object().if_contains("applications");
  if (applications == nullptr || !applications->is_array()) {
    return false;
  }
  for (const auto& application : applications->get_array()) {
    const auto* id = application.is_object() ? application.get_object().if_contains("appId") : nullptr;
    if (id != nullptr && id->is_string() && id->get_string() == appID.rawValue()) {
      return true;
    }
  }
  return false;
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
  return onExecutor(
      executor_,
      [](std::shared_ptr<CastCommandDispatcher> dispatcher, CastWire::Receiver::LaunchRequest request,
         std::optional<double> timeoutSeconds) -> asio::awaitable<std::optional<CastReceiverStatus>> {
        auto exchange = dispatcher->sendAndAwaitReply(
            CastNamespace::receiver(), CastMessageTarget::platform(), request, timeoutSeconds,
            [appID = request.appId](const boost::json::object& payload) { return answersLaunchOf(payload, appID); });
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
