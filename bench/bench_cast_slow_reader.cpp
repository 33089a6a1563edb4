// How slowly a device may read before the cast transport's write time-out cuts it.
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

#include "Beamwright/Internal/Transport/NWTLSCastV2Transport.hpp"
#include "Beamwright/Internal/Transport/Testing/ScriptedCastReceiver.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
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

void BM_CastSlowReaderDrainPerWait(benchmark::State& state) {
  const double bytesPerSecond = static_cast<double>(state.range(0)) * 1024;
  for (auto _ : state) {
    testing::ScriptedCastReceiver::Options options;
    options.pingEveryMilliseconds = 0;
    options.readBytesPerSecond = static_cast<int>(bytesPerSecond);
    options.muteConnections = {1};  // read and logged, never answered
    testing::ScriptedCastReceiver receiver(options);
    asio::io_context io;
    auto transport = std::make_shared<NWTLSCastV2Transport>(io.get_executor(), receiver.device(),
                                                            NWTLSCastV2Transport::sessionReceiveChunkSize, 600);
    bool connected = false;
    asio::co_spawn(io, transport->connect(10), [&](std::exception_ptr) { connected = true; });
    runUntil(
        io, [&] { return connected; }, std::chrono::seconds(15));
    if (!transport->holdsConnection()) throw std::runtime_error("no connection to the scripted receiver");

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

}  // namespace
