#pragma once

#include <QCoroSignal>
#include <QCoroTask>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Driftdial/Cast/CastExecutor.hpp"
#include "Driftdial/Cast/ChromecastManager.hpp"
#include "Platform/Concurrency/CancellableSleep.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

// Qt's `emit` keyword is a macro; the cast package names members so.
#pragma push_macro("emit")
#undef emit
#include "Beamwright/Internal/Commanding/CastCommandTransport.hpp"
#include "Beamwright/Internal/Discovery/Testing/FakeDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Session/CastSessionRuntime.hpp"
#include "Beamwright/Internal/Transport/NWTLSCastV2Transport.hpp"
#include "Beamwright/Internal/Transport/Testing/ScriptedCastReceiver.hpp"
#include "Beamwright/Internal/Transport/Testing/ScriptedCastSender.hpp"
#include "Beamwright/Public/Core/CastError.hpp"
#include "Beamwright/Public/Discovery/CastDiscovery.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"

namespace driftdial::testing {

// Reports what the scripted browser is given, as a device on the network would.
inline void browserFinds(beamwright::testing::FakeDiscoveryBrowser& browser,
                         beamwright::CastDiscoveryBrowserEvent event) {
  browser.emit(std::move(event));
}
#pragma pop_macro("emit")

// Runs `work` on the executor's thread and answers its result; the test's thread waits.
template <class Work>
auto onCastThread(CastExecutor& executor, Work work) {
  std::packaged_task<decltype(work())()> task(std::move(work));
  auto result = task.get_future();
  boost::asio::post(executor.executor(), [&task] { task(); });
  return result.get();
}

// Runs `operation` on the executor and answers its result; the test's thread waits.
template <class T>
T runOnCastThread(CastExecutor& executor, boost::asio::awaitable<T> operation) {
  std::promise<T> result;
  boost::asio::co_spawn(executor.executor(), std::move(operation), [&result](std::exception_ptr error, T value) {
    if (error) {
      result.set_exception(error);
    } else {
      result.set_value(std::move(value));
    }
  });
  return result.get_future().get();
}

inline QCoro::Task<> sleepScaled(std::chrono::milliseconds delay, std::shared_ptr<platform::CancelToken> cancel) {
  auto sleeping = platform::sleepFor(delay, std::move(cancel));
  co_await std::move(sleeping);
}

// Returns once `cancel` or `timePasses` is cancelled: a wait whose time is up only when the test says.
inline QCoro::Task<> waitHeld(std::shared_ptr<platform::CancelToken> cancel,
                              std::shared_ptr<platform::CancelToken> timePasses) {
  const auto either = platform::CancelToken::make();
  for (const auto& token : {cancel, timePasses}) {
    if (token->isCancelled()) co_return;
    QObject::connect(token.get(), &platform::CancelToken::cancelled, either.get(),
                     [raw = either.get()] { raw->cancel(); });
  }
  co_await qCoro(either.get(), &platform::CancelToken::cancelled);
}

// Whether `command` is a receiver STOP.
inline bool isReceiverStop(const beamwright::CastEncodedCommand& command) {
  if (command.route.namespace_ != beamwright::CastNamespace::receiver() || !command.payload.isUTF8()) return false;
  const auto json = boost::json::parse(command.payload.text());
  const auto* type = json.is_object() ? json.as_object().if_contains("type") : nullptr;
  return type != nullptr && *type == "STOP";
}

// The sending side of a session on a busy machine: each receiver STOP goes out at once, but its
// sender resumes only `lag` later, so what the device does about the STOP (and answers meanwhile)
// reaches the session first. Everything else passes straight through. Runs on the session's strand.
class LateStopReports final : public beamwright::CastCommandTransport {
 public:
  LateStopReports(std::shared_ptr<beamwright::CastCommandTransport> link, std::chrono::milliseconds lag)
      : link_(std::move(link)), lag_(lag) {}

  boost::asio::awaitable<void> send(beamwright::CastEncodedCommand command) override {
    const bool stop = isReceiverStop(command);
    auto sending = link_->send(std::move(command));
    co_await std::move(sending);
    if (!stop) co_return;
    boost::asio::steady_timer lagging(co_await boost::asio::this_coro::executor, lag_);
    co_await lagging.async_wait(boost::asio::use_awaitable);
  }

  std::uint64_t writeMark() const override { return link_->writeMark(); }
  boost::asio::awaitable<bool> awaitWritesAcknowledged(double timeoutSeconds, std::uint64_t since) override {
    auto waiting = link_->awaitWritesAcknowledged(timeoutSeconds, since);
    co_return co_await std::move(waiting);
  }

 private:
  std::shared_ptr<beamwright::CastCommandTransport> link_;
  std::chrono::milliseconds lag_;
};

// The sending side of a session whose first `count` receiver STOPs cannot be sent: each fails as
// a write on a dropped channel does, writing nothing, and is counted in `unsent`. Everything else
// passes straight through. Runs on the session's strand.
class UnsentStops final : public beamwright::CastCommandTransport {
 public:
  UnsentStops(std::shared_ptr<beamwright::CastCommandTransport> link, int count,
              std::shared_ptr<std::atomic<int>> unsent)
      : link_(std::move(link)), remaining_(count), unsent_(std::move(unsent)) {}

  boost::asio::awaitable<void> send(beamwright::CastEncodedCommand command) override {
    if (remaining_ > 0 && isReceiverStop(command)) {
      --remaining_;
      ++*unsent_;
      throw beamwright::CastError::connectionFailed("Broken pipe");
    }
    auto sending = link_->send(std::move(command));
    co_await std::move(sending);
  }

  std::uint64_t writeMark() const override { return link_->writeMark(); }
  boost::asio::awaitable<bool> awaitWritesAcknowledged(double timeoutSeconds, std::uint64_t since) override {
    auto waiting = link_->awaitWritesAcknowledged(timeoutSeconds, since);
    co_return co_await std::move(waiting);
  }

 private:
  std::shared_ptr<beamwright::CastCommandTransport> link_;
  int remaining_;
  std::shared_ptr<std::atomic<int>> unsent_;
};

// Closes held while the test looks: every disconnect() of a session made while a gate is set
// says it was asked (`asked`) and goes on only once the test sets `released`.
struct DisconnectGate {
  std::atomic<bool> asked{false};
  std::atomic<bool> released{false};
};

// The connection side of a session whose closes wait at `gate`. Runs on the session's strand.
class HeldDisconnects final : public beamwright::CastConnectionTransport {
 public:
  HeldDisconnects(std::shared_ptr<beamwright::CastConnectionTransport> link, std::shared_ptr<DisconnectGate> gate)
      : link_(std::move(link)), gate_(std::move(gate)) {}

  boost::asio::awaitable<void> connect(double timeoutSeconds) override {
    auto connecting = link_->connect(timeoutSeconds);
    co_await std::move(connecting);
  }
  boost::asio::awaitable<void> disconnect() override {
    auto passing = gate();
    co_await std::move(passing);
    auto closing = link_->disconnect();
    co_await std::move(closing);
  }
  boost::asio::awaitable<void> abandon() override {
    auto passing = gate();
    co_await std::move(passing);
    auto closing = link_->abandon();
    co_await std::move(closing);
  }

 private:
  boost::asio::awaitable<void> gate() {
    gate_->asked = true;
    boost::asio::steady_timer polling(co_await boost::asio::this_coro::executor);
    while (!gate_->released) {
      polling.expires_after(std::chrono::milliseconds(5));
      co_await polling.async_wait(boost::asio::use_awaitable);
    }
  }

  std::shared_ptr<beamwright::CastConnectionTransport> link_;
  std::shared_ptr<DisconnectGate> gate_;
};

// A device's session as the program makes it, but recovering without asking the system's
// network path: the sandbox has only loopback, which the system monitor never counts as a path.
// With `stopLag`, its STOPs are reported sent that late (LateStopReports); with `gate`, its
// closes wait there (HeldDisconnects); with `unsentStops`, its first so many STOPs cannot be sent
// (UnsentStops, counting them in `unsent`).
inline std::unique_ptr<beamwright::CastSession> sessionRecoveringOnLoopback(
    boost::asio::any_io_executor executor, beamwright::CastDeviceDescriptor device,
    std::chrono::milliseconds stopLag = std::chrono::milliseconds(0), std::shared_ptr<DisconnectGate> gate = nullptr,
    int unsentStops = 0, std::shared_ptr<std::atomic<int>> unsent = nullptr) {
  auto transport = std::make_shared<beamwright::NWTLSCastV2Transport>(
      executor, device, beamwright::NWTLSCastV2Transport::sessionReceiveChunkSize);
  beamwright::CastSessionRuntime::Options options;
  options.createsSystemPathMonitor = false;
  auto faces = beamwright::CastSessionTransport::of(transport);
  if (stopLag.count() > 0) faces.command = std::make_shared<LateStopReports>(faces.command, stopLag);
  if (gate) faces.connection = std::make_shared<HeldDisconnects>(faces.connection, std::move(gate));
  if (unsentStops > 0) faces.command = std::make_shared<UnsentStops>(faces.command, unsentStops, std::move(unsent));
  return std::make_unique<beamwright::CastSession>(beamwright::CastSessionRuntime::create(
      executor, device, std::move(faces), ChromecastManager::sessionConfiguration(),
      beamwright::CastSession::Observability::disabled(), std::move(options)));
}

// A cast manager on its own executor. Its discovery runs over a scripted
// browser unless it is to browse DNS-SD; its waits are recorded (the fixed
// ones in sleeps, those the device can end early in waits) and slept, scaled
// by timeScale, except that after holdWaits() those the device can end early
// last until it does or until passWaits(); its sessions recover on loopback,
// those made while stopLag is set report their STOPs sent that late, those
// made while disconnectGate is set close only once it is released, and those
// made while unsentStops is set cannot send that many STOPs (counted in
// stopsNotSent).
// Members go in reverse order, the executor last, and nothing runs the event
// loop after the fixture is gone.
struct CastFrontEnd {
  // With `dnsSD` the discovery browses the sandbox's Avahi instead.
  explicit CastFrontEnd(bool dnsSD = false)
      : browser(std::make_shared<beamwright::testing::FakeDiscoveryBrowser>(executor.executor())),
        discovery(dnsSD ? beamwright::CastDiscovery::make(executor.executor(), configuration())
                        : std::make_shared<beamwright::CastDiscovery>(executor.executor(), configuration(), browser)),
        manager(
            executor.executor(), discovery,
            [this](std::chrono::milliseconds delay, std::shared_ptr<platform::CancelToken> cancel) {
              (cancel ? waits : sleeps).push_back(delay);
              if (cancel && waitsPass) return waitHeld(std::move(cancel), waitsPass);
              return sleepScaled(std::chrono::milliseconds(static_cast<long>(delay.count() * timeScale)),
                                 std::move(cancel));
            },
            [this](boost::asio::any_io_executor executor, beamwright::CastDeviceDescriptor device) {
              return sessionRecoveringOnLoopback(std::move(executor), std::move(device), stopLag, disconnectGate,
                                                 unsentStops.load(), stopsNotSent);
            }) {
    manager.onChange = [this] { ++changes; };
  }
  // A stop still closing its session finishes first: the session goes on the executor, which goes next.
  ~CastFrontEnd() {
    if (waitsPass) waitsPass->cancel();
    if (disconnectGate) disconnectGate->released = true;
    platform::testing::waitUntil([this] { return !manager.isBusy(); }, std::chrono::seconds(30));
  }

  static beamwright::CastDiscovery::Configuration configuration() {
    beamwright::CastDiscovery::Configuration configuration;
    configuration.includeGroups = true;
    configuration.enableSSDPFallback = false;
    return configuration;
  }

  // What the scripted browser reports, as a device on the network would.
  void found(const beamwright::CastDeviceDescriptor& device) {
    browserFinds(*browser, {beamwright::CastDiscoveryBrowserEvent::DeviceUpserted{device}});
  }
  void lost(const std::string& id) {
    browserFinds(*browser, {beamwright::CastDiscoveryBrowserEvent::DeviceRemoved{beamwright::CastDeviceID(id)}});
  }
  void failed() {
    browserFinds(*browser,
                 {beamwright::CastDiscoveryBrowserEvent::Error{beamwright::CastError::discoveryFailed("lost")}});
  }
  // From now on a wait the device can end early ends otherwise only at passWaits(): however slow
  // the machine, the device's answers come within the test's time.
  void holdWaits() { waitsPass = platform::CancelToken::make(); }
  // The time of every held wait under way is up now; later waits are held again.
  void passWaits() { std::exchange(waitsPass, platform::CancelToken::make())->cancel(); }

  int browserStarts() {
    return onCastThread(executor, [this] { return browser->starts; });
  }

  CastExecutor executor;
  std::shared_ptr<beamwright::testing::FakeDiscoveryBrowser> browser;
  std::shared_ptr<beamwright::CastDiscovery> discovery;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::chrono::milliseconds> waits;
  double timeScale = 1.0;
  std::chrono::milliseconds stopLag{0};            // read on the cast thread as each session is made
  std::shared_ptr<DisconnectGate> disconnectGate;  // likewise
  std::atomic<int> unsentStops{0};                 // likewise
  std::shared_ptr<std::atomic<int>> stopsNotSent = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<platform::CancelToken> waitsPass;  // set while the waits are held
  int changes = 0;
  ChromecastManager manager;
};

using beamwright::testing::ScriptedCastReceiver;
using beamwright::testing::ScriptedCastSender;

// A frame as "<namespace> <type>", the namespace shortened to its last word
// ("receiver LAUNCH", "media LOAD", "connection CONNECT"); heartbeats left out.
inline std::vector<std::string> frameTypes(const ScriptedCastReceiver& receiver) {
  std::vector<std::string> out;
  for (const auto& frame : receiver.receivedFrames()) {
    const auto dot = frame.namespace_.find_last_of('.');
    const std::string space = frame.namespace_.substr(dot == std::string::npos ? 0 : dot + 1);
    if (space == "heartbeat") continue;
    std::string type;
    if (frame.json.is_object()) {
      if (const auto* value = frame.json.as_object().if_contains("type"); value && value->is_string()) {
        type = std::string(value->get_string());
      }
    }
    out.push_back(space + " " + type);
  }
  return out;
}

inline std::size_t countOf(const std::vector<std::string>& frames, const std::string& frame) {
  return static_cast<std::size_t>(std::count(frames.begin(), frames.end(), frame));
}

// Runs the event loop (where the manager's tasks run) until the receiver got `count` such frames.
inline bool waitForFrames(const ScriptedCastReceiver& receiver, const std::string& frame, std::size_t count = 1,
                          std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  return platform::testing::waitUntil([&] { return countOf(frameTypes(receiver), frame) >= count; }, deadline);
}

// The payload of the last such frame.
inline boost::json::object lastFrame(const ScriptedCastReceiver& receiver, const std::string& frame) {
  const auto types = frameTypes(receiver);
  std::vector<ScriptedCastReceiver::Entry> frames;
  for (const auto& entry : receiver.receivedFrames()) {
    if (entry.namespace_.find("heartbeat") == std::string::npos) frames.push_back(entry);
  }
  for (std::size_t i = types.size(); i-- > 0;) {
    if (types[i] == frame && frames[i].json.is_object()) return frames[i].json.as_object();
  }
  return {};
}

// The receiver's log holds `event` ("closed", "busy", "refused"…).
inline bool logged(const ScriptedCastReceiver& receiver, std::string_view event) {
  const auto entries = receiver.entries();
  return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.event == event; });
}

inline bool connectionClosed(const ScriptedCastReceiver& receiver) { return logged(receiver, "closed"); }

// Every connection the receiver accepted has closed again (and there was one).
inline bool allConnectionsClosed(const ScriptedCastReceiver& receiver) {
  const auto entries = receiver.entries();
  const auto count = [&](const char* event) {
    return std::count_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.event == event; });
  };
  return count("connected") > 0 && count("connected") == count("closed");
}

// The receiver's log as a failure message shows it, one entry a line in the device's order
// ("c3 receiver LAUNCH", "c3 launch-answered session-2", "c3 receiver STOP session-2",
// "app session-2", "c3 closed"); heartbeats left out.
inline std::string wireLog(const ScriptedCastReceiver& receiver) {
  std::string out;
  for (const auto& entry : receiver.entries()) {
    if (entry.namespace_.find("heartbeat") != std::string::npos) continue;
    std::string line = entry.event == "app" ? std::string() : "c" + std::to_string(entry.connection) + " ";
    line += entry.event == "frame" ? entry.namespace_.substr(entry.namespace_.find_last_of('.') + 1) : entry.event;
    const auto* object = entry.json.is_object() ? &entry.json.as_object() : nullptr;
    for (const char* field : {"type", "sessionId"}) {
      const auto* value = object ? object->if_contains(field) : nullptr;
      if (value && value->is_string()) line += " " + std::string(value->get_string());
    }
    if (entry.event == "app" && !object) line += " none";
    out += line + "\n";
  }
  return out;
}

// The session id of the application running on the receiver; empty when none runs.
inline std::string runningApp(const ScriptedCastReceiver& receiver) { return receiver.runningApp(); }

// The session ids of the applications the receiver started (of `appID` only, when given).
inline std::set<std::string> startedApps(const ScriptedCastReceiver& receiver, const std::string& appID = {}) {
  std::set<std::string> started;
  for (const auto& entry : receiver.entries()) {
    if (entry.event != "app" || !entry.json.is_object()) continue;
    if (!appID.empty() && entry.json.at("appId") != appID.c_str()) continue;
    started.insert(std::string(entry.json.at("sessionId").as_string()));
  }
  return started;
}

// The session id of every receiver-namespace STOP received, as often as it came.
inline std::multiset<std::string> stoppedSessions(const ScriptedCastReceiver& receiver) {
  std::multiset<std::string> stopped;
  for (const auto& frame : receiver.receivedFrames("urn:x-cast:com.google.cast.receiver")) {
    if (frame.json.is_object() && frame.json.at("type") == "STOP") {
      stopped.insert(std::string(frame.json.at("sessionId").as_string()));
    }
  }
  return stopped;
}

// How many LAUNCHes the receiver has answered so far.
inline std::size_t launchesAnswered(const ScriptedCastReceiver& receiver) {
  const auto entries = receiver.entries();
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(),
                                                [](const auto& entry) { return entry.event == "launch-answered"; }));
}

// A receiver that never pings, so its log holds only what the sender did.
inline ScriptedCastReceiver::Options quietReceiver() {
  ScriptedCastReceiver::Options options;
  options.pingEveryMilliseconds = 0;
  return options;
}

inline beamwright::CastDeviceDescriptor device(const std::string& id, const std::string& name, int port = 1) {
  beamwright::CastDeviceDescriptor device;
  device.id = beamwright::CastDeviceID(id);
  device.friendlyName = name;
  device.host = "127.0.0.1";
  device.port = port;
  return device;
}

}  // namespace driftdial::testing
