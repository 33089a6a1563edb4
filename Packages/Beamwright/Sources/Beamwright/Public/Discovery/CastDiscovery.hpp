#pragma once

// The public entry point of device discovery. Owns one discovery browser (DNS-SD, plus
// SSDP/DIAL when configured), the table of devices found so far, and its subscribers.
// Runs the stopped / starting / running / failed state machine, turns browser events into
// table changes and publishes CastDiscovery::Event values.
//
// All state lives on the object's strand; every public operation may be awaited from any
// executor and hops onto the strand. Background tasks (browser events, browse window) hold
// the object strongly, so create it with std::make_shared. Subscriber streams are never
// finished by discovery: a consumer's loop ends when the consumer stops iterating.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/strand.hpp>
#include <boost/uuid/uuid.hpp>

#include <boost/asio/awaitable.hpp>

#include "Beamwright/Public/Core/UnboundedStream.hpp"
#include "Beamwright/Public/Discovery/CastDiscoveryTypes.hpp"

namespace beamwright {

class CastDiscoveryBrowser;

class CastDiscovery : public std::enable_shared_from_this<CastDiscovery> {
 public:
  using Configuration = CastDiscoveryConfiguration;
  using State = CastDiscoveryState;
  using Event = CastDiscoveryEvent;

  // The device table holds at most this many devices; beyond it the one upserted least
  // recently is removed (with its deviceRemoved event).
  static constexpr std::size_t maxDevices = 256;

  // Discovery over the default browser (DNS-SD through Avahi, SSDP/DIAL when configured).
  static std::shared_ptr<CastDiscovery> make(boost::asio::any_io_executor executor, Configuration configuration);

  // Any browser, for tests.
  CastDiscovery(boost::asio::any_io_executor executor, Configuration configuration,
                std::shared_ptr<CastDiscoveryBrowser> browser);
  ~CastDiscovery();

  const Configuration& configuration() const noexcept { return configuration_; }

  boost::asio::awaitable<State> state();
  boost::asio::awaitable<std::vector<CastDeviceDescriptor>> devices();
  boost::asio::awaitable<std::optional<CastDeviceDescriptor>> device(CastDeviceID id);
  boost::asio::awaitable<std::optional<CastDeviceDescriptor>> device(std::string named, bool caseInsensitive);
  boost::asio::awaitable<std::optional<CastDeviceDescriptor>> firstDevice();
  // A new subscription, registered before this returns; nothing is replayed.
  boost::asio::awaitable<UnboundedStream<Event>> events();

  // Throw CastError::timeout("discover device …") when the timeout (seconds, > 0) passes.
  boost::asio::awaitable<CastDeviceDescriptor> waitForDevice(CastDeviceID id, std::optional<double> timeout);
  boost::asio::awaitable<CastDeviceDescriptor> waitForDevice(std::string named, bool caseInsensitive,
                                                             std::optional<double> timeout);
  boost::asio::awaitable<CastDeviceDescriptor> waitForFirstDevice(std::optional<double> timeout);

  boost::asio::awaitable<void> start();
  boost::asio::awaitable<void> startIfNeeded();
  boost::asio::awaitable<void> stop();
  boost::asio::awaitable<void> restart();

  boost::asio::awaitable<void> clearDevices();
  boost::asio::awaitable<void> addKnownDevice(CastDeviceDescriptor device);
  struct KnownHost {
    std::string host;
    std::int64_t port = 0;
    std::optional<CastDeviceID> id;
    std::optional<std::string> friendlyName;
    std::optional<std::string> modelName;
    std::optional<std::string> manufacturer;
    std::optional<boost::uuids::uuid> uuid;
    std::set<CastDeviceCapability> capabilities;
  };
  boost::asio::awaitable<CastDeviceDescriptor> addKnownHost(KnownHost host);
  boost::asio::awaitable<void> removeKnownDevice(CastDeviceID id);

 private:
  using Matcher = std::function<bool(const CastDeviceDescriptor&)>;

  boost::asio::awaitable<void> startOnStrand();
  boost::asio::awaitable<void> stopOnStrand();
  boost::asio::awaitable<void> transitionToFailed(CastError error);
  boost::asio::awaitable<CastDeviceDescriptor> waitForDeviceFromEvents(Matcher matcher, std::optional<double> timeout,
                                                                       std::string operation,
                                                                       std::optional<CastDeviceDescriptor> current);
  void endBrowseRun();
  void startBrowserEventTaskIfNeeded();
  void scheduleBrowseTimeoutIfNeeded(std::uint64_t runID);
  boost::asio::awaitable<void> handleBrowseTimeout(std::uint64_t runID);

  // Device table; strand only.
  std::vector<CastDeviceDescriptor> listing() const;
  std::optional<CastDeviceDescriptor> deviceNamed(const std::string& name, bool caseInsensitive) const;
  void upsertDiscoveredDevice(CastDeviceDescriptor device);
  void removeDiscoveredDevice(const CastDeviceID& id);
  void dropLeastRecentDevicesBeyondLimit();
  std::optional<CastDeviceID> existingDeviceID(const CastDeviceDescriptor& device) const;
  void emit(const Event& event);

  template <typename F>
  auto onStrand(F f) -> boost::asio::awaitable<decltype(f())>;

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  Configuration configuration_;
  std::shared_ptr<CastDiscoveryBrowser> browser_;
  State stateValue_ = State::stopped();
  std::unordered_map<CastDeviceID, CastDeviceDescriptor> devicesByID_;
  std::unordered_map<CastDeviceID, std::uint64_t> upsertOrder_;  // the table's keys, by last upsert
  std::uint64_t nextUpsert_ = 0;
  struct Background;  // the subscribers and the background tasks; strand only
  std::unique_ptr<Background> background_;
  std::optional<std::uint64_t> activeBrowseRunID_;
  std::uint64_t nextRunID_ = 0;
  std::uint64_t startGeneration_ = 0;
};

// Name comparison helpers of the device table, exposed for tests.
namespace discovery_names {
// Lower case with diacritics removed, for the case-insensitive name match.
std::string folded(std::string_view name);
}  // namespace discovery_names

}  // namespace beamwright
