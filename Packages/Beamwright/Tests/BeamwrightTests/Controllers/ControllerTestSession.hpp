#pragma once
// A session's command stack wired by hand for controller tests: the TLS
// transport to the scripted receiver, the dispatcher, the state store, the
// status processor and the three controllers, with an inbound loop that hands
// every received text message to the dispatcher and then to the processor.
// Everything runs on the test's io_context.

#include "Beamwright/Internal/Commanding/CastCommandDispatcher.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireConnection.hpp"
#include "Beamwright/Internal/Session/CastSessionStateStore.hpp"
#include "Beamwright/Internal/Session/CastStatusMessageProcessor.hpp"
#include "Beamwright/Internal/Transport/NWTLSCastV2Transport.hpp"
#include "Beamwright/Internal/Transport/Testing/ScriptedCastReceiver.hpp"
#include "Beamwright/Public/Controllers/Media/CastMediaController.hpp"
#include "Beamwright/Public/Controllers/Multizone/CastMultizoneController.hpp"
#include "Beamwright/Public/Controllers/Receiver/CastReceiverController.hpp"

#include "Support/AsyncTestSupport.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

namespace beamwright::testing {

class ControllerTestSession {
 public:
  explicit ControllerTestSession(ScriptedCastReceiver::Options options = quiet()) {
    receiver = std::make_unique<ScriptedCastReceiver>(std::move(options));
    const auto executor = io.get_executor();
    transport = std::make_shared<NWTLSCastV2Transport>(executor, receiver->device());
    // Counted from 1, so that tests name the ids.
    dispatcher = std::make_shared<CastCommandDispatcher>(executor, transport, CastEndpointID("sender-0"), 10,
                                                         std::make_shared<CastRequestIDSequence>(CastRequestID(0)));
    store = std::make_shared<CastSessionStateStore>(executor);
    media = std::make_shared<CastMediaController>(executor, dispatcher);
    receiverController = std::make_shared<CastReceiverController>(executor, dispatcher);
    multizone = std::make_shared<CastMultizoneController>(executor, dispatcher, store);
    processor = std::make_shared<CastStatusMessageProcessor>(store, dispatcher, media);
  }

  ~ControllerTestSession() { runAwaitable(io, transport->disconnect()); }

  static ScriptedCastReceiver::Options quiet() {
    ScriptedCastReceiver::Options options;
    options.pingEveryMilliseconds = 0;
    return options;
  }

  // Opens the channel, starts the inbound loop and opens the virtual connection to "receiver-0".
  void connect() {
    runAwaitable(io, transport->connect(10), std::chrono::seconds(15));
    boost::asio::co_spawn(io, inboundLoop(transport->inboundMessages(), dispatcher, processor),
                          [](std::exception_ptr) {});
    runAwaitable(io, dispatcher->sendUntracked(CastNamespace::connection(), CastMessageTarget::platform(),
                                               CastWire::Connection::ConnectRequest{}));
  }

  // Launches the default media receiver and opens a virtual connection to it.
  void startApplication() {
    runAwaitable(io, receiverController->launch(CastAppID("CC1AD845")));
    ASSERT_TRUE(runUntil(io, [&] { return dispatcher->currentApplicationTransportID().has_value(); }));
    runAwaitable(io, dispatcher->sendUntracked(CastNamespace::connection(), CastMessageTarget::currentApplication(),
                                               CastWire::Connection::ConnectRequest{}));
  }

  // The frame the receiver logged with this request id.
  ScriptedCastReceiver::Entry frameWithID(CastRequestID id) const {
    return receiver->waitForFrame([&](const ScriptedCastReceiver::Entry& entry) {
      const auto* object = entry.json.if_object();
      const auto* requestID = object ? object->if_contains("requestId") : nullptr;
      return requestID && requestID->is_int64() && requestID->get_int64() == id.rawValue();
    });
  }

  // The logged payload without its "requestId", which must equal `id`.
  boost::json::value payloadOf(const ScriptedCastReceiver::Entry& entry, CastRequestID id) const {
    auto payload = entry.json.as_object();
    EXPECT_EQ(payload.at("requestId"), id.rawValue()) << entry.payloadUTF8;
    payload.erase("requestId");
    return payload;
  }

  boost::asio::io_context io;
  std::unique_ptr<ScriptedCastReceiver> receiver;
  std::shared_ptr<NWTLSCastV2Transport> transport;
  std::shared_ptr<CastCommandDispatcher> dispatcher;
  std::shared_ptr<CastSessionStateStore> store;
  std::shared_ptr<CastMediaController> media;
  std::shared_ptr<CastReceiverController> receiverController;
  std::shared_ptr<CastMultizoneController> multizone;
  std::shared_ptr<CastStatusMessageProcessor> processor;

 private:
  static boost::asio::awaitable<void> inboundLoop(UnboundedStream<CastInboundMessage> messages,
                                                  std::shared_ptr<CastCommandDispatcher> dispatcher,
                                                  std::shared_ptr<CastStatusMessageProcessor> processor) {
    for (;;) {
      auto next = messages.next();
      auto message = co_await std::move(next);
      if (!message) co_return;
      try {
        dispatcher->consumeInboundMessage(*message);
        processor->apply(*message);
      } catch (const std::exception&) {
        // dropped, as the session's inbound loop drops a message it cannot process
      }
    }
  }
};

// The error `step` fails with.
template <class T>
CastError castErrorOf(boost::asio::io_context& io, boost::asio::awaitable<T> step) {
  try {
    runAwaitable(io, std::move(step));
  } catch (const CastError& error) {
    return error;
  }
  throw std::runtime_error("the command did not fail");
}

}  // namespace beamwright::testing
