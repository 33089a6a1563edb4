#pragma once
// CastSystemNetworkPathMonitor: the host's network path from the kernel. A
// route netlink socket (link, address and route groups) wakes it; each batch
// of notifications re-reads the interfaces with getifaddrs and reports the
// resulting status, also when unchanged. The first report follows start().
//
// Owned by the session runtime through a shared_ptr; its read loop runs on the
// executor given at creation (the session's strand) and holds the monitor only
// weakly, so destroying the monitor ends the loop. Where no netlink socket can
// be opened it reports once and then stays at that status.

#include "Beamwright/Internal/Support/CastNetworkPathStatusFeed.hpp"
#include "Beamwright/Internal/Support/TaskHandle.hpp"

#include <memory>
#include <string>
#include <vector>

namespace beamwright {

class CastSystemNetworkPathMonitor : public CastNetworkPathStatusFeed,
                                     public std::enable_shared_from_this<CastSystemNetworkPathMonitor> {
 public:
  // One interface address as getifaddrs reports it.
  struct InterfaceAddress {
    std::string name;
    bool up = false;        // IFF_UP and IFF_RUNNING
    bool loopback = false;  // IFF_LOOPBACK
    int family = 0;         // AF_INET or AF_INET6
    bool linkLocal = false;
  };

  // Creates the monitor and starts watching.
  static std::shared_ptr<CastSystemNetworkPathMonitor> start(boost::asio::any_io_executor executor);

  ~CastSystemNetworkPathMonitor() override;

  // satisfied: some running, non-loopback interface holds an IPv4 address or
  // a routable IPv6 one; unsatisfied otherwise.
  static CastNetworkPathStatus evaluate(const std::vector<InterfaceAddress>& addresses);

  // The host's interfaces now; empty when getifaddrs fails.
  static std::vector<InterfaceAddress> currentInterfaceAddresses();

 private:
  explicit CastSystemNetworkPathMonitor(boost::asio::any_io_executor executor);

  static boost::asio::awaitable<void> watch(std::weak_ptr<CastSystemNetworkPathMonitor> monitor,
                                            boost::asio::any_io_executor executor);

  TaskHandle watcher_;
};

}  // namespace beamwright
