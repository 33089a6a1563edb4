#pragma once

#include <QCoroTask>

#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Driftdial/Cast/CastExecutor.hpp"
#include "Driftdial/Cast/ChromecastManager.hpp"
#include "Platform/Concurrency/CancellableSleep.hpp"

// Qt's `emit` keyword is a macro; the cast package names members so.
#pragma push_macro("emit")
#undef emit
#include "Beamwright/Internal/Discovery/Testing/FakeDiscoveryBrowser.hpp"
#include "Beamwright/Public/Discovery/CastDiscovery.hpp"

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

inline QCoro::Task<> sleepScaled(std::chrono::milliseconds delay) {
  auto sleeping = platform::sleepFor(delay);
  co_await std::move(sleeping);
}

// A cast manager on its own executor. Its discovery runs over a scripted
// browser unless the test gives it another discovery; its waits are recorded
// and slept, scaled by timeScale. Members go in reverse order, the executor
// last, and nothing runs the event loop after the fixture is gone.
struct CastFrontEnd {
  explicit CastFrontEnd(std::shared_ptr<beamwright::CastDiscovery> realDiscovery = nullptr)
      : browser(std::make_shared<beamwright::testing::FakeDiscoveryBrowser>(executor.executor())),
        discovery(realDiscovery
                      ? std::move(realDiscovery)
                      : std::make_shared<beamwright::CastDiscovery>(executor.executor(), configuration(), browser)),
        manager(executor.executor(), discovery, [this](std::chrono::milliseconds delay) {
          sleeps.push_back(delay);
          return sleepScaled(std::chrono::milliseconds(static_cast<long>(delay.count() * timeScale)));
        }) {
    manager.onChange = [this] { ++changes; };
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
  int browserStarts() {
    return onCastThread(executor, [this] { return browser->starts; });
  }

  CastExecutor executor;
  std::shared_ptr<beamwright::testing::FakeDiscoveryBrowser> browser;
  std::shared_ptr<beamwright::CastDiscovery> discovery;
  std::vector<std::chrono::milliseconds> sleeps;
  double timeScale = 1.0;
  int changes = 0;
  ChromecastManager manager;
};

inline beamwright::CastDeviceDescriptor device(const std::string& id, const std::string& name, int port = 1) {
  beamwright::CastDeviceDescriptor device;
  device.id = beamwright::CastDeviceID(id);
  device.friendlyName = name;
  device.host = "127.0.0.1";
  device.port = port;
  return device;
}

}  // namespace driftdial::testing
