#pragma once
// CastSession: the public object through which a caller works with one cast
// device. Creating it builds the session's whole stack (TLS transport,
// runtime with its connection and dispatcher, state store, status processor
// and the receiver, multizone and media controllers); nothing goes on the
// network until connect().
//
// Threads: every operation must be awaited on the executor the session was
// created with (a strand or a one-thread io_context), and the session must
// outlive each awaited operation. The controllers and the device can be read
// from anywhere. Dropping a connected session keeps its channel up until
// something ends its tasks: call disconnect() first.

#include "Beamwright/Public/Controllers/Media/CastMediaController.hpp"
#include "Beamwright/Public/Controllers/Multizone/CastMultizoneController.hpp"
#include "Beamwright/Public/Controllers/Receiver/CastReceiverController.hpp"
#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastNamespace.hpp"
#include "Beamwright/Public/Core/UnboundedStream.hpp"
#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"
#include "Beamwright/Public/Models/Device/CastRunningApp.hpp"
#include "Beamwright/Public/Session/CastSessionConfiguration.hpp"
#include "Beamwright/Public/Session/CastSessionConnectionTypes.hpp"
#include "Beamwright/Public/Session/CastSessionObservability.hpp"
#include "Beamwright/Public/Session/CastSessionStateTypes.hpp"
#include "Beamwright/Public/Session/CastSessionTypes.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>

namespace beamwright {

class CastSessionRuntime;

class CastSession : public CastSessionTypes {
 public:
  CastSession(boost::asio::any_io_executor executor, CastDeviceDescriptor device,
              Configuration configuration = Configuration{}, Observability observability = Observability{});
  // Wraps a runtime built elsewhere (tests inject a path monitor and a random unit).
  explicit CastSession(std::shared_ptr<CastSessionRuntime> runtime);
  ~CastSession();
  CastSession(const CastSession&) = delete;
  CastSession& operator=(const CastSession&) = delete;

  const CastDeviceDescriptor& device() const noexcept;
  const std::shared_ptr<CastMediaController>& media() const noexcept { return media_; }
  const std::shared_ptr<CastReceiverController>& receiver() const noexcept { return receiver_; }
  const std::shared_ptr<CastMultizoneController>& multizone() const noexcept { return multizone_; }
  // The stack's owner, for the package's own use.
  const std::shared_ptr<CastSessionRuntime>& runtime() const noexcept { return runtime_; }

  // Opens the channel and runs the platform bootstrap (again, when already connected).
  boost::asio::awaitable<void> connect();
  // connect() unless connecting, connected or reconnecting.
  boost::asio::awaitable<void> connectIfNeeded();
  // Stops every loop and recovery, fails waiting requests with `disconnected`,
  // closes the channel and reports the reason. Never fails.
  boost::asio::awaitable<void> disconnect(DisconnectReason reason = DisconnectReason::requested);
  boost::asio::awaitable<void> reconnect();

  // LAUNCH of "CC1AD845" / "233637DE"; the request id, without awaiting the application.
  boost::asio::awaitable<CastRequestID> launchDefaultMediaReceiver();
  boost::asio::awaitable<CastRequestID> launchYouTube();
  // Receiver, media and multizone status requests; fails only when the receiver one cannot be sent.
  boost::asio::awaitable<void> refreshStatuses();

  // Polls (GET_STATUS, then the stored status) until `appID` runs with a
  // transport id or `timeoutSeconds` passes; sleeps at least 0.01 s between
  // probes. Fails only when the awaiting task is cancelled.
  boost::asio::awaitable<std::optional<CastRunningApp>> waitForApp(CastAppID appID, double timeoutSeconds,
                                                                   double pollIntervalSeconds);
  // The same for a running application (any, or `appID`) that offers `channel`.
  boost::asio::awaitable<bool> waitForNamespace(CastNamespace channel, std::optional<CastAppID> appID,
                                                double timeoutSeconds, double pollIntervalSeconds);

  boost::asio::awaitable<ConnectionState> connectionState();
  // A new stream of later events (no replay), registered before it is returned.
  boost::asio::awaitable<UnboundedStream<ConnectionEvent>> connectionEvents();
  boost::asio::awaitable<std::optional<CastReceiverStatus>> receiverStatus();
  boost::asio::awaitable<std::optional<CastMediaStatus>> mediaStatus();
  boost::asio::awaitable<std::optional<CastMultizoneStatus>> multizoneStatus();
  boost::asio::awaitable<StateSnapshot> snapshot();
  boost::asio::awaitable<UnboundedStream<StateEvent>> stateEvents();

 private:
  template <class Probe>
  boost::asio::awaitable<bool> poll(double timeoutSeconds, double pollIntervalSeconds, Probe probe);
  boost::asio::awaitable<std::optional<CastReceiverStatus>> probeReceiverStatus();

  std::shared_ptr<CastSessionRuntime> runtime_;
  std::shared_ptr<CastMediaController> media_;
  std::shared_ptr<CastReceiverController> receiver_;
  std::shared_ptr<CastMultizoneController> multizone_;
};

}  // namespace beamwright
