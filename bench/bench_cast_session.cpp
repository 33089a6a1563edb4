// Cast session figures against the scripted receiver on loopback.
//
// BM_CastSessionRadioSequence: one whole radio cast, from a new session's
// connect to its disconnect: connect (with the receiver status), LAUNCH of the
// default media receiver until the session has joined it, LOAD of a live
// audio item until its media session is known, SET_VOLUME, STOP, disconnect.
// The median over the repetitions is the figure (target: under 10 ms).
//
// BM_CastSessionSilenceToRecovery: with the usual 5 s heartbeat, the time from
// the last message of a receiver that then stays silent to the start of
// recovery (bounded by the heartbeat between 15 and 20 s).

#include "Beamwright/Internal/Session/CastSessionRuntime.hpp"
#include "Beamwright/Internal/Transport/NWTLSCastV2Transport.hpp"
#include "Beamwright/Internal/Transport/Testing/ScriptedCastReceiver.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/url/url.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

using namespace beamwright;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

template <class Predicate>
void runUntil(asio::io_context& io, Predicate done, Clock::duration deadline = std::chrono::seconds(30)) {
  const auto end = Clock::now() + deadline;
  while (!done()) {
    if (Clock::now() >= end) throw std::runtime_error("benchmark step did not finish in time");
    io.restart();
    io.run_one_for(std::chrono::milliseconds(20));
  }
}

template <class Awaitable>
void run(asio::io_context& io, Awaitable task) {
  bool finished = false;
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr error, auto&&...) {
    finished = true;
    failure = error;
  });
  runUntil(io, [&] { return finished; });
  if (failure) std::rethrow_exception(failure);
}

CastMediaItem liveRadio() {
  CastMediaItem item;
  item.contentURL = boost::urls::url("http://127.0.0.1:9/live.mp3");
  item.contentType = "audio/mpeg";
  item.streamType = CastStreamType::live;
  item.metadata = CastMediaMetadata::generic(std::string("P1"), std::nullopt, {});
  return item;
}

std::shared_ptr<CastSessionRuntime> makeRuntime(asio::io_context& io, const CastDeviceDescriptor& device,
                                                CastSession::Configuration configuration,
                                                CastSession::Observability observability = {}) {
  auto transport = std::make_shared<NWTLSCastV2Transport>(io.get_executor(), device);
  CastSessionRuntime::Options options;
  options.createsSystemPathMonitor = false;
  return CastSessionRuntime::create(io.get_executor(), device, CastSessionTransport::of(transport), configuration,
                                    std::move(observability), std::move(options));
}

void BM_CastSessionRadioSequence(benchmark::State& state) {
  testing::ScriptedCastReceiver::Options receiverOptions;
  receiverOptions.pingEveryMilliseconds = 0;
  testing::ScriptedCastReceiver receiver(receiverOptions);
  asio::io_context io;
  CastSession::Configuration configuration;
  configuration.heartbeatInterval = 0;
  for (auto _ : state) {
    auto runtime = makeRuntime(io, receiver.device(), configuration);
    CastSession session(runtime);
    const auto start = Clock::now();
    run(io, session.connect());
    const auto before = runtime->stateStore()->receiverStatus();
    const auto previousApp = before && before->app ? before->app->transportID : std::nullopt;
    run(io, session.launchDefaultMediaReceiver());
    runUntil(io, [&] {
      const auto& joined = runtime->connectedApplicationTransportID();
      return joined && joined != previousApp;
    });
    run(io, session.media()->load(liveRadio(), CastMediaController::LoadOptions{}));
    runUntil(io, [&] { return session.media()->mediaSessionID().has_value(); });
    run(io, session.receiver()->setVolume(0.5));
    run(io, session.media()->stop());
    run(io, session.disconnect(CastSession::DisconnectReason::requested));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    runUntil(io, [&] { return !runtime->hasRunningTasks(); });
  }
}
BENCHMARK(BM_CastSessionRadioSequence)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_CastSessionSilenceToRecovery(benchmark::State& state) {
  testing::ScriptedCastReceiver::Options receiverOptions;
  receiverOptions.pingEveryMilliseconds = 0;
  receiverOptions.silent = true;
  testing::ScriptedCastReceiver receiver(receiverOptions);
  asio::io_context io;
  CastSession::Configuration configuration;
  configuration.heartbeatInterval = 5;
  configuration.autoReconnect = false;
  for (auto _ : state) {
    std::optional<Clock::time_point> recoveryStarted;
    CastSession::Observability observability;
    observability.onTrace = [&](const CastSession::TraceEvent& event) {
      if (event.phase == CastSession::TraceEvent::Phase::begin && !recoveryStarted) recoveryStarted = Clock::now();
    };
    auto runtime = makeRuntime(io, receiver.device(), configuration, observability);
    CastSession session(runtime);
    run(io, session.connect());
    // The receiver status that ended the connect is the last thing the device says.
    const auto silentSince = Clock::now();
    runUntil(io, [&] { return recoveryStarted.has_value(); });
    const double seconds = std::chrono::duration<double>(*recoveryStarted - silentSince).count();
    state.SetIterationTime(seconds);
    state.counters["silence_to_recovery_s"] = seconds;
    run(io, session.disconnect(CastSession::DisconnectReason::requested));
    runUntil(io, [&] { return !runtime->hasRunningTasks(); });
  }
}
BENCHMARK(BM_CastSessionSilenceToRecovery)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace
