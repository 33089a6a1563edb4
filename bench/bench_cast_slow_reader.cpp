// How a slow device fares behind a long queue: how slowly it may read before the
// cast transport's write time-out cuts it, how long a heartbeat or a command
// waits behind what it has not read yet, and when a session takes it for silent.
//
// The transport fails a connection when no piece (at most one TLS record) leaves
// for its write time-out. The kernel holds little unsent (TCP_NOTSENT_LOWAT), so
// a device that reads steadily but slowly fills its own side; from then on a
// piece leaves only after the device has drained part of it and its TCP window
// opened again, so a reader is cut once one such wait outlasts the time-out: the
// slowest pace never cut is that drain per time-out.
//
// BM_CastSlowReaderDrainPerWait/<KiB/s>: 16,000-byte frames (one TLS record
// each) queued at once to the scripted receiver reading at that pace, with a
// write time-out that never cuts; each send completes as its record leaves.
// Counters, over 15 s once the buffers are full: the longest wait between two
// records leaving (`longest_wait_s`), what the device drained meanwhile
// (`drain_KiB`, pace × wait), and the slowest pace a session's 10 s write
// time-out never cuts (`slowest_uncut_KiBps_at_10s`, drain / 10 s); and what
// left before the first wait (`buffered_KiB`). The drain varies between runs and
// paces (140 to 400 KiB measured): the figure is its highest.
//
// A PING or a command goes ahead of every frame not yet started, but after the
// frame in flight, what the kernel holds unsent and all the device's side holds
// unread: it is answered only once the device has read that far.
//
// BM_CastSlowReaderHeartbeatWait/<KiB/s>: 32 KiB frames of a namespace nobody
// answers queued at once to the scripted receiver reading at that pace; once
// the buffers are full, a PING and a GET_STATUS by turns, each sent once the
// one before is answered, for 20 s. Counters: the median and the longest time
// from a PING's send to its PONG (`heartbeat_median_s`, `heartbeat_max_s`), the
// same from a GET_STATUS to its RECEIVER_STATUS (`command_median_s`,
// `command_max_s`), and what the device read ahead of the slowest answer
// (`ahead_KiB`, pace × that wait).
//
// BM_CastSlowReaderTakenForSilent/<KiB/s>: a session with the usual 5 s
// heartbeat and 10 s write time-out to the scripted receiver reading at that
// pace, which sends no PING of its own but answers ours; 100 frames of 32 KiB
// of a namespace nobody answers queued at once through its dispatcher, watched
// for up to 60 s. Counters: how long after the queueing the session took the
// device for silent (`silent_after_s`; 0: it did not) and the first frame
// failed (`first_failure_after_s`; 0: none did), and how the frames ended:
// written (`written_frames`), failed as disconnected (`disconnected_frames`,
// what a silence does to the queue), as a stalled write (`stalled_frames`,
// timeout "write cast frame") or otherwise (`other_failed_frames`).

#include "Beamwright/Internal/Commanding/CastCommandDispatcher.hpp"
#include "Beamwright/Internal/Session/CastSessionRuntime.hpp"
#include "Beamwright/Internal/Transport/NWTLSCastV2Transport.hpp"
#include "Beamwright/Internal/Transport/Testing/ScriptedCastReceiver.hpp"
#include "Beamwright/Public/Core/CastError.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace beamwright;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFrameBytes = 16000;  // with its envelope, one TLS record
constexpr int kFrames = 1600;               // 25 MB: more than the buffers take, and 15 s at every pace here
constexpr auto kWindow = std::chrono::seconds(15);
constexpr double kSessionWriteTimeout = NWTLSCastV2Transport::defaultWriteTimeout;

template <class Predicate>
void runUntil(asio::io_context& io, Predicate done, Clock::duration deadline) {
  const auto end = Clock::now() + deadline;
  while (!done()) {
    if (Clock::now() >= end) throw std::runtime_error("benchmark step did not finish in time");
    io.restart();
    io.run_one_for(std::chrono::milliseconds(20));
  }
}

// The answers the device sends, counted by type as they arrive.
struct Answers {
  int pongs = 0;
  int statuses = 0;
};

asio::awaitable<void> countAnswers(UnboundedStream<CastInboundMessage> inbound, std::shared_ptr<Answers> answers) {
  for (;;) {
    auto next = inbound.next();
    auto message = co_await std::move(next);
    if (!message) co_return;
    const auto type = boost::json::parse(message->payloadUTF8).as_object().if_contains("type");
    if (type == nullptr) continue;
    if (*type == "PONG") ++answers->pongs;
    if (*type == "RECEIVER_STATUS") ++answers->statuses;
  }
}

// A transport to `receiver` whose writes are never cut, connected; `answers`, when given, counts
// what comes back.
std::shared_ptr<NWTLSCastV2Transport> connectedTransport(asio::io_context& io,
                                                         const testing::ScriptedCastReceiver& receiver,
                                                         std::shared_ptr<Answers> answers = nullptr) {
  auto transport = std::make_shared<NWTLSCastV2Transport>(io.get_executor(), receiver.device(),
                                                          NWTLSCastV2Transport::sessionReceiveChunkSize, 600);
  if (answers) asio::co_spawn(io, countAnswers(transport->inboundMessages(), answers), [](std::exception_ptr) {});
  bool connected = false;
  asio::co_spawn(io, transport->connect(10), [&](std::exception_ptr) { connected = true; });
  runUntil(
      io, [&] { return connected; }, std::chrono::seconds(15));
  if (!transport->holdsConnection()) throw std::runtime_error("no connection to the scripted receiver");
  return transport;
}

void BM_CastSlowReaderDrainPerWait(benchmark::State& state) {
  const double bytesPerSecond = static_cast<double>(state.range(0)) * 1024;
  for (auto _ : state) {
    testing::ScriptedCastReceiver::Options options;
    options.pingEveryMilliseconds = 0;
    options.readBytesPerSecond = static_cast<int>(bytesPerSecond);
    options.muteConnections = {1};  // read and logged, never answered
    testing::ScriptedCastReceiver receiver(options);
    asio::io_context io;
    auto transport = connectedTransport(io, receiver);

    const std::string filler = R"({"type":"FILL","data":")" + std::string(kFrameBytes - 40, 'x') + R"("})";
    std::vector<Clock::time_point> left;
    left.reserve(kFrames);
    int failed = 0;
    for (int i = 0; i < kFrames; ++i) {
      CastEncodedCommand command{
          CastRequestID(0),
          {CastEndpointID("sender-0"), CastEndpointID("receiver-0"), CastNamespace("urn:x-cast:com.driftdial.test")},
          CastEncodedCommand::Payload::utf8(filler)};
      asio::co_spawn(io, transport->send(std::move(command)), [&](std::exception_ptr error) {
        if (error) ++failed;
        left.push_back(Clock::now());
      });
    }
    // The buffers are full once a record waits: the window starts there.
    const auto queued = Clock::now();
    runUntil(
        io, [&] { return left.size() >= 2 && Clock::now() - left.back() > std::chrono::milliseconds(100); },
        std::chrono::seconds(30));
    const auto windowStart = left.back();
    const auto absorbed = left.size() * kFrameBytes;  // what left before the first wait: the buffers hold it
    runUntil(
        io, [&] { return Clock::now() - windowStart >= kWindow || left.size() == static_cast<std::size_t>(kFrames); },
        kWindow + std::chrono::seconds(5));
    Clock::duration longest{};
    auto previous = windowStart;
    for (const auto at : left) {
      if (at <= windowStart) continue;
      longest = std::max(longest, at - previous);
      previous = at;
    }
    longest = std::max(longest, Clock::now() - previous);  // the wait still under way
    const double wait = std::chrono::duration<double>(longest).count();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - queued).count());
    state.counters["longest_wait_s"] = wait;
    state.counters["drain_KiB"] = bytesPerSecond * wait / 1024;
    state.counters["slowest_uncut_KiBps_at_10s"] = bytesPerSecond * wait / kSessionWriteTimeout / 1024;
    state.counters["buffered_KiB"] = static_cast<double>(absorbed) / 1024;
    state.counters["failed_frames"] = failed;
    bool disconnected = false;
    asio::co_spawn(io, transport->disconnect(), [&](std::exception_ptr) { disconnected = true; });
    runUntil(
        io, [&] { return disconnected; }, std::chrono::seconds(10));
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
  }
}
BENCHMARK(BM_CastSlowReaderDrainPerWait)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Arg(800)
    ->Arg(1600)
    ->Arg(3200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

constexpr std::size_t kBulkFrameBytes = 32 * 1024;
// Nobody answers it while the scripted receiver runs no echo application.
const CastNamespace kUnanswered(testing::ScriptedCastReceiver::echoNamespace);

CastEncodedCommand command(const CastNamespace& channel, std::string payload) {
  return {CastRequestID(0),
          {CastEndpointID("sender-0"), CastEndpointID("receiver-0"), channel},
          CastEncodedCommand::Payload::utf8(std::move(payload))};
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_CastSlowReaderHeartbeatWait(benchmark::State& state) {
  const double bytesPerSecond = static_cast<double>(state.range(0)) * 1024;
  constexpr int frames = 600;  // 19 MiB: more than the device reads in the window at every pace here
  constexpr auto window = std::chrono::seconds(20);
  for (auto _ : state) {
    testing::ScriptedCastReceiver::Options options;
    options.pingEveryMilliseconds = 0;
    options.readBytesPerSecond = static_cast<int>(bytesPerSecond);
    testing::ScriptedCastReceiver receiver(options);
    asio::io_context io;
    auto answers = std::make_shared<Answers>();
    auto transport = connectedTransport(io, receiver, answers);

    const std::string filler = R"({"type":"FILL","data":")" + std::string(kBulkFrameBytes - 40, 'x') + R"("})";
    auto left = std::make_shared<std::vector<Clock::time_point>>();
    for (int i = 0; i < frames; ++i) {
      asio::co_spawn(io, transport->send(command(kUnanswered, filler)),
                     [left](std::exception_ptr) { left->push_back(Clock::now()); });
    }
    // The buffers are full once a frame waits.
    runUntil(
        io, [&] { return left->size() >= 2 && Clock::now() - left->back() > std::chrono::milliseconds(100); },
        std::chrono::seconds(30));

    std::vector<double> heartbeats;
    std::vector<double> commands;
    const auto ask = [&](const CastNamespace& channel, const std::string& payload, const int& answered) {
      const int before = answered;
      const auto sent = Clock::now();
      asio::co_spawn(io, transport->send(command(channel, payload)), [](std::exception_ptr) {});
      runUntil(
          io, [&] { return answered > before; }, std::chrono::seconds(60));
      return seconds(Clock::now() - sent);
    };
    const auto windowStart = Clock::now();
    for (int request = 1; Clock::now() - windowStart < window; ++request) {
      heartbeats.push_back(ask(CastNamespace::heartbeat(), R"({"type":"PING"})", answers->pongs));
      commands.push_back(ask(CastNamespace::receiver(),
                             R"({"type":"GET_STATUS","requestId":)" + std::to_string(request) + "}",
                             answers->statuses));
    }
    const double longest = std::max(*std::max_element(heartbeats.begin(), heartbeats.end()),
                                    *std::max_element(commands.begin(), commands.end()));
    state.SetIterationTime(seconds(Clock::now() - windowStart));
    state.counters["heartbeat_median_s"] = median(heartbeats);
    state.counters["heartbeat_max_s"] = *std::max_element(heartbeats.begin(), heartbeats.end());
    state.counters["command_median_s"] = median(commands);
    state.counters["command_max_s"] = *std::max_element(commands.begin(), commands.end());
    state.counters["ahead_KiB"] = bytesPerSecond * longest / 1024;
    state.counters["answers"] = static_cast<double>(heartbeats.size() + commands.size());
    bool disconnected = false;
    asio::co_spawn(io, transport->disconnect(), [&](std::exception_ptr) { disconnected = true; });
    runUntil(
        io, [&] { return disconnected; }, std::chrono::seconds(10));
  }
}
BENCHMARK(BM_CastSlowReaderHeartbeatWait)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_CastSlowReaderTakenForSilent(benchmark::State& state) {
  const double bytesPerSecond = static_cast<double>(state.range(0)) * 1024;
  constexpr int frames = 100;
  constexpr auto window = std::chrono::seconds(60);
  for (auto _ : state) {
    testing::ScriptedCastReceiver::Options options;
    options.pingEveryMilliseconds = 0;  // only our heartbeat keeps the channel alive
    options.readBytesPerSecond = static_cast<int>(bytesPerSecond);
    testing::ScriptedCastReceiver receiver(options);
    asio::io_context io;
    CastSession::Configuration configuration;
    configuration.heartbeatInterval = 5;
    configuration.autoReconnect = false;
    std::optional<Clock::time_point> silent;
    CastSession::Observability observability;
    observability.onTrace = [&](const CastSession::TraceEvent& event) {
      const auto reason = event.attributes.find("reason");
      if (event.phase == CastSession::TraceEvent::Phase::begin && !silent && reason != event.attributes.end() &&
          reason->second == "heartbeatTimeout") {
        silent = Clock::now();
      }
    };
    // As a session makes it: the command time-out bounds each write.
    auto transport = std::make_shared<NWTLSCastV2Transport>(io.get_executor(), receiver.device(),
                                                            NWTLSCastV2Transport::sessionReceiveChunkSize,
                                                            configuration.commandTimeout);
    CastSessionRuntime::Options runtimeOptions;
    runtimeOptions.createsSystemPathMonitor = false;
    auto runtime = CastSessionRuntime::create(io.get_executor(), receiver.device(), CastSessionTransport::of(transport),
                                              configuration, std::move(observability), std::move(runtimeOptions));
    CastSession session(runtime);
    bool connected = false;
    asio::co_spawn(io, session.connect(), [&](std::exception_ptr) { connected = true; });
    runUntil(
        io, [&] { return connected; }, std::chrono::seconds(15));

    struct Outcomes {
      int written = 0;
      int disconnected = 0;
      int stalled = 0;  // the channel cut as a write that made no progress for the write time-out
      int other = 0;
      std::optional<Clock::time_point> firstFailure;
      int done() const { return written + disconnected + stalled + other; }
    };
    auto outcomes = std::make_shared<Outcomes>();
    const boost::json::object filler{{"type", "FILL"}, {"data", std::string(kBulkFrameBytes, 'x')}};
    for (int i = 0; i < frames; ++i) {
      asio::co_spawn(io, runtime->dispatcher()->sendUntracked(kUnanswered, CastMessageTarget::platform(), filler),
                     [outcomes](std::exception_ptr error) {
                       if (!error) {
                         ++outcomes->written;
                         return;
                       }
                       if (!outcomes->firstFailure) outcomes->firstFailure = Clock::now();
                       try {
                         std::rethrow_exception(error);
                       } catch (const CastError& castError) {
                         if (castError == CastError::disconnected()) {
                           ++outcomes->disconnected;
                         } else if (castError == CastError::timeout(NWTLSCastV2Transport::writeOperation)) {
                           ++outcomes->stalled;
                         } else {
                           ++outcomes->other;
                         }
                       } catch (...) {
                         ++outcomes->other;
                       }
                     });
    }
    const auto queued = Clock::now();
    runUntil(
        io,
        [&] {
          return silent || outcomes->firstFailure || outcomes->done() == frames || Clock::now() - queued > window;
        },
        window + std::chrono::seconds(5));
    // What the end of the channel did to the queue.
    const auto ended = Clock::now();
    runUntil(
        io, [&] { return outcomes->done() == frames || Clock::now() - ended > std::chrono::seconds(2); },
        std::chrono::seconds(10));
    state.SetIterationTime(seconds(ended - queued));
    state.counters["silent_after_s"] = silent ? seconds(*silent - queued) : 0.0;
    state.counters["first_failure_after_s"] = outcomes->firstFailure ? seconds(*outcomes->firstFailure - queued) : 0.0;
    state.counters["written_frames"] = outcomes->written;
    state.counters["disconnected_frames"] = outcomes->disconnected;
    state.counters["stalled_frames"] = outcomes->stalled;
    state.counters["other_failed_frames"] = outcomes->other;
    bool closed = false;
    asio::co_spawn(io, session.disconnect(CastSession::DisconnectReason::requested),
                   [&](std::exception_ptr) { closed = true; });
    runUntil(
        io, [&] { return closed && !runtime->hasRunningTasks(); }, std::chrono::seconds(30));
  }
}
BENCHMARK(BM_CastSlowReaderTakenForSilent)
    ->Arg(8)
    ->Arg(12)
    ->Arg(16)
    ->Arg(20)
    ->Arg(24)
    ->Arg(32)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
