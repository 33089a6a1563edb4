#pragma once

// The DNS-SD discovery backend: browses "_googlecast._tcp" through the Avahi daemon, and
// for every service Avahi finds (or finds changed) confirms where it lives by opening a TCP
// connection to the resolved address and port, within a time limit, reading the
// connection's remote end. The service name, that endpoint and the TXT record become a
// device descriptor (CastBonjourDiscoveryParser); groups are dropped when the configuration
// excludes them. Reports deviceUpserted, deviceRemoved (for services reported earlier) and
// error (browse failure or daemon gone).
//
// Owns its AvahiBrowseSession while browsing. All state lives on `strand_`; Avahi callbacks
// arrive on the session's poll thread and are posted here holding the browser weakly and
// tagged with the browse generation, so anything from a stopped browse is dropped.
// Resolution tasks run on the strand and hold the browser strongly until stop() cancels
// them: create it with std::make_shared.

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "Beamwright/Internal/Discovery/AvahiBrowseSession.hpp"
#include "Beamwright/Internal/Discovery/CastBonjourDiscoveryParser.hpp"
#include "Beamwright/Internal/Discovery/CastDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Support/StreamFanOut.hpp"
#include "Beamwright/Internal/Support/TaskHandle.hpp"

namespace beamwright {

class NWDNSSDDiscoveryBrowser final : public CastDiscoveryBrowser,
                                      public std::enable_shared_from_this<NWDNSSDDiscoveryBrowser> {
 public:
  static constexpr const char* serviceType = "_googlecast._tcp";
  static constexpr std::chrono::nanoseconds defaultResolveTimeout = std::chrono::seconds(3);

  explicit NWDNSSDDiscoveryBrowser(boost::asio::any_io_executor executor,
                                   std::chrono::nanoseconds resolveTimeout = defaultResolveTimeout);
  ~NWDNSSDDiscoveryBrowser() override;

  boost::asio::awaitable<UnboundedStream<CastDiscoveryBrowserEvent>> events() override;
  // Never throws: a daemon that cannot be reached arrives as an error event
  // (discoveryFailed with Avahi's text).
  boost::asio::awaitable<void> start(CastDiscoveryConfiguration configuration) override;
  boost::asio::awaitable<void> stop() override;

  // Connects to `endpoint` and answers the connection's remote end, or throws
  // CastError::timeout("resolve cast bonjour service") once `timeout` has passed, or
  // CastError::discoveryFailed when the connection fails.
  static boost::asio::awaitable<CastBonjourDiscoveryParser::ResolvedEndpoint> resolveEndpoint(
      boost::asio::ip::tcp::endpoint endpoint, std::chrono::nanoseconds timeout);

 private:
  using ServiceIdentity = CastBonjourDiscoveryParser::ServiceIdentity;
  using Instance = AvahiBrowseSession::Instance;

  struct Resolution {
    TaskHandle task;
    std::uint64_t token = 0;
  };

  // Own their object through a parameter: g++ 12 co_await trap, see RaceFirst.hpp.
  static boost::asio::awaitable<void> startOnStrand(std::shared_ptr<NWDNSSDDiscoveryBrowser> self,
                                                    CastDiscoveryConfiguration configuration);
  static boost::asio::awaitable<void> stopOnStrand(std::shared_ptr<NWDNSSDDiscoveryBrowser> self);
  void startBrowsing(CastDiscoveryConfiguration configuration);
  void stopBrowsing();
  void handleNotification(std::uint64_t generation, AvahiBrowseSession::Notification notification);
  void handleAdded(const Instance& instance);
  void handleRemoved(const Instance& instance);
  void handleResolved(const AvahiBrowseSession::ServiceResolved& resolved);
  void finishResolution(const ServiceIdentity& identity, std::uint64_t token,
                        const CastBonjourDiscoveryParser::ResolvedEndpoint& endpoint,
                        const CastBonjourDiscoveryParser::TxtRecord& txt, bool includeGroups);
  void cancelResolution(const ServiceIdentity& identity);
  void removeKnownDeviceIfPresent(const ServiceIdentity& identity);
  void emit(const CastDiscoveryBrowserEvent& event) { eventContinuations_.yield(event); }

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  std::chrono::nanoseconds resolveTimeout_;
  std::unique_ptr<AvahiBrowseSession> session_;
  std::uint64_t generation_ = 0;  // bumped by every start and stop
  CastDiscoveryConfiguration configuration_;
  StreamFanOut<CastDiscoveryBrowserEvent> eventContinuations_;
  // Avahi reports a service once per interface and address family; it is gone when the last goes.
  std::unordered_map<ServiceIdentity, std::set<Instance>> instancesByService_;
  std::unordered_map<ServiceIdentity, Resolution> resolutionTasks_;
  std::unordered_map<ServiceIdentity, CastDeviceID> discoveredDeviceIDsByService_;
  std::uint64_t nextResolutionToken_ = 0;
};

}  // namespace beamwright
