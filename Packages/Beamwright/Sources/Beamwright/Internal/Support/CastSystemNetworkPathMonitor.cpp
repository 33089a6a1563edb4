/*
 * Watches the kernel's route netlink groups for link, address and route changes. After each batch
 * it rebuilds the interface list with getifaddrs and reports the status computed from it. start()
 * spawns watch() on the given executor with only a weak reference, so the loop ends once the
 * monitor is gone, and the destructor cancels the task. An aborted read, a hard read error or a
 * destroyed monitor ends the loop.
 */
#include "Beamwright/Internal/Support/CastSystemNetworkPathMonitor.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace beamwright {

namespace asio = boost::asio;

namespace {

// A route netlink socket subscribed to link, address and route changes; -1 on failure.
int openRouteNetlinkSocket() {
  // Non-blocking, so the drain in watch() returns once the queued messages are read.
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) {
    return -1;
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

CastSystemNetworkPathMonitor::CastSystemNetworkPathMonitor(asio::any_io_executor executor)
    : CastNetworkPathStatusFeed(std::move(executor)) {}

CastSystemNetworkPathMonitor::~CastSystemNetworkPathMonitor() { watcher_.cancel(); }

std::shared_ptr<CastSystemNetworkPathMonitor> CastSystemNetworkPathMonitor::start(asio::any_io_executor executor) {
  // new rather than make_shared, because the constructor is private.
  std::shared_ptr<CastSystemNetworkPathMonitor> monitor(new CastSystemNetworkPathMonitor(executor));
  // watch() takes the monitor as a weak_ptr, so the spawned task never keeps the monitor alive.
  monitor->watcher_ = TaskHandle::spawn(executor, watch(monitor, executor), "Beamwright.CastNetworkPathMonitor");
  return monitor;
}

asio::awaitable<void> CastSystemNetworkPathMonitor::watch(std::weak_ptr<CastSystemNetworkPathMonitor> weakMonitor,
                                                          asio::any_io_executor executor) {
  // Listen before the first reading so no change between the two is missed.
  const int fd = openRouteNetlinkSocket();
  auto reportNow = [&weakMonitor] {
    auto monitor = weakMonitor.lock();
    if (monitor) {
      monitor->report(evaluate(currentInterfaceAddresses()));
    }
    return monitor != nullptr;
  };
  // The first report is made even when the socket failed, so the status leaves unknown once.
  // Without a socket the read loop never starts.
  if (!reportNow() || fd < 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    co_return;
  }
  asio::posix::stream_descriptor socket(executor, fd);
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);  // the drain below must not block
  std::array<char, 16384> buffer{};
  for (;;) {
    boost::system::error_code error;
    co_await socket.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    // Cancellation, as the destructor's watcher_.cancel() causes, ends the loop without a final
    // report.
    if (error == asio::error::operation_aborted) {
      co_return;
    }
    // Any other read error would come back at once on every turn: stop watching
    // instead of spinning. ENOBUFS only means the kernel dropped a batch.
    if (error && error != asio::error::no_buffer_space) {
      // One last report, so the stored status matches the interfaces at the moment watching stops.
      reportNow();
      co_return;
    }
    // Drain the rest of the batch (ENOBUFS after an overflow included): one reading covers it.
    while (socket.read_some(asio::buffer(buffer), error) > 0 || error == asio::error::no_buffer_space) {
    }
    // A single reading after the drain covers the whole batch; false means the monitor is gone.
    if (!reportNow()) {
      co_return;
    }
  }
}

CastNetworkPathStatus CastSystemNetworkPathMonitor::evaluate(const std::vector<InterfaceAddress>& addresses) {
  for (const auto& address : addresses) {
    // Down or loopback addresses never count, whatever their family.
    if (!address.up || address.loopback) {
      continue;
    }
    // IPv6 link-local addresses (fe80::/10) do not count. Any IPv4 address on a running interface
    // does, a 169.254 one included.
    if (address.family == AF_INET || (address.family == AF_INET6 && !address.linkLocal)) {
      return CastNetworkPathStatus::satisfied;
    }
  }
  return CastNetworkPathStatus::unsatisfied;
}

std::vector<CastSystemNetworkPathMonitor::InterfaceAddress> CastSystemNetworkPathMonitor::currentInterfaceAddresses() {
  std::vector<InterfaceAddress> result;
  ifaddrs* list = nullptr;
  // On failure the list stays empty, which evaluate() turns into unsatisfied.
  if (::getifaddrs(&list) != 0) {
    return result;
  }
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs can list entries without an address, such as an interface with none assigned.
    if (entry->ifa_addr == nullptr) {
      continue;
    }
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) {
      continue;
    }
    InterfaceAddress address;
    address.name = entry->ifa_name ? entry->ifa_name : "";
    // Both flags are required: an interface that is up but not running does not count.
    address.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
    address.loopback = entry->ifa_flags & IFF_LOOPBACK;
    address.family = family;
    if (family == AF_INET6) {
      const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      address.linkLocal = IN6_IS_ADDR_LINKLOCAL(&ipv6->sin6_addr);
    }
    result.push_back(std::move(address));
  }
  ::freeifaddrs(list);
  return result;
}

}  // namespace beamwright
