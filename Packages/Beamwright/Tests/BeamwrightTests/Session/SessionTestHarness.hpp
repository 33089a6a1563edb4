#pragma once
// A whole session against the scripted receiver, run on the test's
// io_context: the runtime (with an injected random unit and, when asked, the
// fake path monitor), the public session over it, a recording observability
// and a collector of connection events from creation on. The destructor
// removes every registration, disconnects and waits until no task of the
// session or its runtime is left.

#include "Beamwright/Internal/Session/CastSessionRuntime.hpp"
#include "Beamwright/Internal/Support/Testing/FakeCastNetworkPathMonitor.hpp"
#include "Beamwright/Internal/Transport/NWTLSCastV2Transport.hpp"
#include "Beamwright/Internal/Transport/Testing/ScriptedCastReceiver.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"
#include "Support/AsyncTestSupport.hpp"
#include "Support/StreamCollector.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/json/object.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace beamwright::testing {

class RecordingObservability {
 public:
  std::vector<CastSession::LogEvent> logs;
  std::vector<CastSession::MetricEvent> metrics;
  std::vector<CastSession::TraceEvent> traces;

  CastSession::Observability observability() {
    return {[this](const CastSession::LogEvent& event) { logs.push_back(event); },
            [this](const CastSession::MetricEvent& event) { metrics.push_back(event); },
            [this](const CastSession::TraceEvent& event) { traces.push_back(event); }};
  }
  std::vector<std::string> logCodes() const {
    std::vector<std::string> codes;
    for (const auto& event : logs) codes.push_back(event.code);
    return codes;
  }
  std::vector<std::string> metricNames() const {
    std::vector<std::string> names;
    for (const auto& event : metrics) names.push_back(event.name);
    return names;
  }
  std::vector<const CastSession::MetricEvent*> metricsNamed(const std::string& name) const {
    std::vector<const CastSession::MetricEvent*> found;
    for (const auto& event : metrics) {
      if (event.name == name) found.push_back(&event);
    }
    return found;
  }
  const CastSession::LogEvent* log(const std::string& code) const {
    const auto it = std::find_if(logs.begin(), logs.end(), [&](const auto& event) { return event.code == code; });
    return it == logs.end() ? nullptr : &*it;
  }
  // The attributes of the last trace end, empty while no run has ended.
  std::map<std::string, std::string> lastTraceEnd() const {
    for (auto it = traces.rbegin(); it != traces.rend(); ++it) {
      if (it->phase == CastSession::TraceEvent::Phase::end) return it->attributes;
    }
    return {};
  }
  std::size_t traceEnds() const {
    return std::count_if(traces.begin(), traces.end(),
                         [](const auto& event) { return event.phase == CastSession::TraceEvent::Phase::end; });
  }
};

inline CastSession::Configuration quickConfiguration() {
  CastSession::Configuration configuration;
  configuration.connectTimeout = 5;
  configuration.commandTimeout = 5;
  configuration.heartbeatInterval = 0;
  configuration.reconnectPolicy =
      CastSession::ReconnectPolicy::exponential(0.02, 1, 2, 0.2, std::nullopt, false, std::nullopt);
  return configuration;
}

inline ScriptedCastReceiver::Options quietReceiver() {
  ScriptedCastReceiver::Options options;
  options.pingEveryMilliseconds = 0;
  return options;
}

// The session's command face over the real transport, failing the sends a test picks
// (as a write on a dead socket fails) and passing every other one through.
class FailingCommandTransport : public CastCommandTransport {
 public:
  using Predicate = std::function<bool(const CastEncodedCommand&)>;
  FailingCommandTransport(std::shared_ptr<CastCommandTransport> inner, Predicate fails)
      : inner_(std::move(inner)), fails_(std::move(fails)) {}

  boost::asio::awaitable<void> send(CastEncodedCommand command) override {
    if (fails_(command)) {
      throw CastError::connectionFailed("injected write failure");
    }
    auto sending = inner_->send(std::move(command));
    co_await std::move(sending);
  }

 private:
  std::shared_ptr<CastCommandTransport> inner_;
  Predicate fails_;
};

class SessionHarness {
 public:
  explicit SessionHarness(ScriptedCastReceiver::Options receiverOptions = quietReceiver(),
                          CastSession::Configuration configuration = quickConfiguration(), bool withPathMonitor = false,
                          FailingCommandTransport::Predicate failingSends = {})
      : receiver(std::make_unique<ScriptedCastReceiver>(std::move(receiverOptions))) {
    const auto executor = io.get_executor();
    if (withPathMonitor) {
      pathMonitor = std::make_shared<FakeCastNetworkPathMonitor>(executor);
    }
    auto transport = std::make_shared<NWTLSCastV2Transport>(
        executor, receiver->device(), NWTLSCastV2Transport::sessionReceiveChunkSize, configuration.commandTimeout);
    CastSessionRuntime::Options options;
    options.networkPathMonitor = pathMonitor;
    options.createsSystemPathMonitor = false;
    // Counted from 1, so that tests name the ids; the process's own sequence has its own tests.
    options.requestIDs = std::make_shared<CastRequestIDSequence>(CastRequestID(0));
    options.reconnectRandomUnit = [this] {
      ++randomUnitCalls;
      return randomUnit;
    };
    auto faces = CastSessionTransport::of(transport);
    if (failingSends) {
      faces.command = std::make_shared<FailingCommandTransport>(transport, std::move(failingSends));
    }
    runtime = CastSessionRuntime::create(executor, receiver->device(), std::move(faces), configuration,
                                         recorded.observability(), std::move(options));
    session = std::make_shared<CastSession>(runtime);
    events = std::make_unique<StreamCollector<CastSession::ConnectionEvent>>(io, runtime->connection()->events());
  }

  ~SessionHarness() {
    // Fan-out tasks hold the session: end them, so nothing outlives the test.
    runAwaitable(io, session->removeAllNamespaceHandlers());
    runAwaitable(io, session->disconnect(CastSession::DisconnectReason::requested));
    EXPECT_TRUE(runUntil(io, [&] { return !runtime->hasRunningTasks() && !session->hasFanoutTasks(); }))
        << "a session task outlived disconnect";
    events->stop();
    io.restart();
    io.poll();
  }

  void connect() { runAwaitable(io, session->connect(), std::chrono::seconds(15)); }

  std::vector<CastSession::ConnectionEvent::Case> eventKinds() const {
    std::vector<CastSession::ConnectionEvent::Case> kinds;
    for (const auto& event : events->items()) kinds.push_back(event.kind());
    return kinds;
  }

  // Proves that the inbound loop reads the current channel: a receiver GET_STATUS gets its answer.
  void expectDelivery() {
    EXPECT_NO_THROW(runAwaitable(
        io, runtime->dispatcher()->sendAndAwaitReply(CastNamespace::receiver(), CastMessageTarget::platform(),
                                                     boost::json::object{{"type", "GET_STATUS"}})))
        << "no answer reached the session";
  }

  // Runs the session until the receiver has logged a frame that matches.
  bool runUntilFrame(const std::function<bool(const ScriptedCastReceiver::Entry&)>& matches,
                     std::chrono::steady_clock::duration deadline = std::chrono::seconds(10)) {
    return runUntil(
        io,
        [&] {
          const auto frames = receiver->receivedFrames();
          return std::any_of(frames.begin(), frames.end(), matches);
        },
        deadline);
  }

  // The frames on the first connection that the receiver logged, in order.
  std::vector<ScriptedCastReceiver::Entry> framesOn(int connection, const std::string& channel = std::string()) const {
    std::vector<ScriptedCastReceiver::Entry> frames;
    for (const auto& entry : receiver->receivedFrames()) {
      if (entry.connection == connection && (channel.empty() || entry.namespace_ == channel)) {
        frames.push_back(entry);
      }
    }
    return frames;
  }

  boost::asio::io_context io;
  std::unique_ptr<ScriptedCastReceiver> receiver;
  RecordingObservability recorded;
  std::shared_ptr<FakeCastNetworkPathMonitor> pathMonitor;
  double randomUnit = 0.5;
  int randomUnitCalls = 0;
  std::shared_ptr<CastSessionRuntime> runtime;
  std::shared_ptr<CastSession> session;
  std::unique_ptr<StreamCollector<CastSession::ConnectionEvent>> events;
};

}  // namespace beamwright::testing
