#pragma once
// CastReceiverController: the device-level commands of a session on the
// receiver namespace, all sent to the platform endpoint "receiver-0": status
// request, application launch and stop, application availability and the
// device volume. Each command takes the session's next request id and returns
// it once the frame is written; nothing waits for the device's answer, which
// reaches the session state as status messages (launchAndAwaitReply() aside).
//
// Holds only the session's dispatcher. Operations may be awaited from any
// executor: they run on the session's strand.

#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Models/Device/CastReceiverStatus.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace beamwright {

class CastCommandDispatcher;

class CastReceiverController {
 public:
  CastReceiverController(boost::asio::any_io_executor executor, std::shared_ptr<CastCommandDispatcher> dispatcher);

  boost::asio::awaitable<CastRequestID> getStatus();
  // SET_VOLUME with only "level" (sent unchanged, not clamped).
  boost::asio::awaitable<CastRequestID> setVolume(double level);
  // SET_VOLUME with only "muted".
  boost::asio::awaitable<CastRequestID> setMuted(bool muted);
  boost::asio::awaitable<CastRequestID> launch(CastAppID appID);
  // The same LAUNCH, ended by the device's reply: returns the status its RECEIVER_STATUS
  // carries (absent when it carries none; the reply still reaches the session state). Only a
  // status naming `appID` answers it: one with its id naming another application or none is
  // another sender's answer, sent to every sender (the device's own refusal always answers).
  // Throws CastError::requestFailed when the device refuses (LAUNCH_ERROR,
  // INVALID_REQUEST), timeout after `timeoutSeconds` (absent: the command time-out),
  // disconnected when the channel goes first.
  boost::asio::awaitable<std::optional<CastReceiverStatus>> launchAndAwaitReply(
      CastAppID appID, std::optional<double> timeoutSeconds = std::nullopt);
  // Without an id the STOP carries no "sessionId".
  boost::asio::awaitable<CastRequestID> stop(std::optional<CastAppSessionID> sessionID);
  // An empty list is sent as "appId": [].
  boost::asio::awaitable<CastRequestID> getAppAvailability(std::vector<CastAppID> appIDs);

 private:
  boost::asio::any_io_executor executor_;
  std::shared_ptr<CastCommandDispatcher> dispatcher_;
};

}  // namespace beamwright
