#pragma once

// The SSDP/DIAL discovery backend: sends an M-SEARCH for the DIAL service to the SSDP
// multicast group at start and then every search interval from one unconnected UDP socket
// (so unicast replies reach it), fetches the device description named by each DIAL reply's
// LOCATION (one fetch per location at a time, a bounded number at once) and reports the
// descriptor. A location's entry lives for the reply's max-age; when it runs out, the
// device is reported removed unless another live location still reports the same id.
//
// All state lives on `strand_`; the receive loop, the search loop and the fetches are tasks
// there that hold the browser strongly until stop() cancels them: create it with
// std::make_shared. Every address and interval is a constructor option so tests can keep
// the traffic on loopback and the cadence short.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/strand.hpp>

#include "Beamwright/Internal/Discovery/CastDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Discovery/CastSSDPDiscoveryParser.hpp"
#include "Beamwright/Internal/Discovery/DeviceDescriptionFetcher.hpp"
#include "Beamwright/Internal/Support/StreamFanOut.hpp"
#include "Beamwright/Internal/Support/TaskHandle.hpp"

namespace beamwright {

struct SSDPCastDiscoveryBrowserOptions {
  boost::asio::ip::udp::endpoint searchEndpoint{boost::asio::ip::make_address_v4("239.255.255.250"), 1900};
  std::chrono::nanoseconds searchInterval = std::chrono::seconds(15);
  DeviceDescriptionFetchLimits fetchLimits;
  std::size_t maxConcurrentFetches = 8;  // replies beyond it are dropped; the device answers again
  std::size_t maxKnownLocations = 256;   // beyond it the location recorded least recently goes
};

class SSDPCastDiscoveryBrowser final : public CastDiscoveryBrowser,
                                       public std::enable_shared_from_this<SSDPCastDiscoveryBrowser> {
 public:
  using Clock = std::chrono::steady_clock;
  using Options = SSDPCastDiscoveryBrowserOptions;

  // The devices found, by LOCATION, with the moment each counts as gone. Holds at most
  // `capacity` locations: any peer can send replies with new LOCATIONs that never expire.
  class KnownLocationRegistry {
   public:
    struct Entry {
      CastDeviceID deviceID;
      std::optional<Clock::time_point> expiresAt;  // absent: never expires
      friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr std::size_t defaultCapacity = 256;
    explicit KnownLocationRegistry(std::size_t capacity = defaultCapacity)
        : capacity_(std::max<std::size_t>(capacity, 1)) {}

    // Records (or refreshes) a location. Beyond the capacity the location recorded least
    // recently is dropped; answers, once each, the ids that no remaining entry reports.
    std::vector<CastDeviceID> record(const std::string& location, Entry entry);
    // Drops the entries expired at `now` and answers, once each, the ids that no remaining
    // entry still reports.
    std::vector<CastDeviceID> expire(Clock::time_point now);
    void clear() {
      entries_.clear();
      recordOrder_.clear();
    }
    const std::map<std::string, Entry>& entries() const { return entries_; }

    // When a reply's max-age runs out; absent (never) without a finite max-age.
    static std::optional<Clock::time_point> expiryFor(std::optional<double> maxAge, Clock::time_point now);

   private:
    // Of `candidates`, the ids no entry reports any more, each once.
    std::vector<CastDeviceID> goneAmong(std::vector<CastDeviceID> candidates) const;

    std::size_t capacity_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, std::uint64_t> recordOrder_;  // the same keys, by last record
    std::uint64_t nextRecord_ = 0;
  };

  explicit SSDPCastDiscoveryBrowser(boost::asio::any_io_executor executor, Options options = Options());

  boost::asio::awaitable<UnboundedStream<CastDiscoveryBrowserEvent>> events() override;
  // Never throws: a UDP socket that cannot be opened and a failed first search are
  // reported as error events.
  boost::asio::awaitable<void> start(CastDiscoveryConfiguration configuration) override;
  boost::asio::awaitable<void> stop() override;

  // The M-SEARCH datagram.
  static const std::string& searchRequest();

 private:
  struct Fetch {
    TaskHandle task;
    std::uint64_t token = 0;
  };

  boost::asio::awaitable<void> startOnStrand(CastDiscoveryConfiguration configuration);
  // Owns the browser through its parameter: g++ 12 co_await trap, see RaceFirst.hpp.
  static boost::asio::awaitable<void> stopOnStrand(std::shared_ptr<SSDPCastDiscoveryBrowser> self);
  void stopSearching();
  boost::asio::awaitable<void> sendSearchRequest();
  boost::asio::awaitable<void> searchAndReport();
  boost::asio::awaitable<void> receiveLoop(std::shared_ptr<boost::asio::ip::udp::socket> socket);
  boost::asio::awaitable<void> pollLoop();
  void handleDatagram(std::string_view bytes);
  boost::asio::awaitable<void> fetchDescription(CastSSDPDiscoveryParser::Response response, std::uint64_t token);
  void finishDescriptor(CastDeviceDescriptor descriptor, const std::string& location,
                        std::optional<double> cacheMaxAge);
  void emit(const CastDiscoveryBrowserEvent& event) { eventContinuations_.yield(event); }

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  Options options_;
  CastDiscoveryConfiguration configuration_;
  std::shared_ptr<boost::asio::ip::udp::socket> socket_;
  bool isRunning_ = false;
  StreamFanOut<CastDiscoveryBrowserEvent> eventContinuations_;
  TaskHandle pollTask_;
  TaskHandle receiveTask_;
  KnownLocationRegistry knownLocations_;
  std::unordered_map<std::string, Fetch> detailFetchTasks_;
  std::uint64_t nextFetchToken_ = 0;
};

}  // namespace beamwright
