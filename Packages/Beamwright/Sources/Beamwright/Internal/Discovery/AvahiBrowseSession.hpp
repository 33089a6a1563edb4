#pragma once

// One DNS-SD browse through the Avahi daemon: an AvahiThreadedPoll (its own thread), a
// client, a service browser for one service type and a resolver per service instance.
// Every Avahi C callback lives in AvahiBrowseSession.cpp as a static trampoline that only
// copies its arguments into a Notification and hands it to the sink; the sink runs on the
// poll thread with Avahi's lock held, so it must do nothing but post to its owner's strand.
//
// Owned by NWDNSSDDiscoveryBrowser and driven from its strand: resolve() and
// cancelResolve() take the poll lock themselves. The destructor stops the poll thread
// (joining it), so no callback runs after it returns; never destroy it on the poll thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "Beamwright/Internal/Discovery/CastBonjourDiscoveryParser.hpp"

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;

namespace beamwright {

class AvahiBrowseSession {
 public:
  // One service instance as Avahi reports it: the same service appears once per interface
  // and address family.
  struct Instance {
    CastBonjourDiscoveryParser::ServiceIdentity identity;
    int interfaceIndex = -1;
    int protocol = -1;
    friend bool operator==(const Instance&, const Instance&) = default;
    friend bool operator<(const Instance& a, const Instance& b) {
      return std::tie(a.identity.name, a.identity.type, a.identity.domain, a.interfaceIndex, a.protocol) <
             std::tie(b.identity.name, b.identity.type, b.identity.domain, b.interfaceIndex, b.protocol);
    }
  };

  struct ServiceAdded {
    Instance instance;
  };
  struct ServiceRemoved {
    Instance instance;
  };
  // The resolver found (or, later, re-found after a TXT or address change) the service.
  struct ServiceResolved {
    Instance instance;
    boost::asio::ip::address address;  // link-local IPv6 carries the interface as scope
    std::uint16_t port = 0;
    CastBonjourDiscoveryParser::TxtRecord txt;
  };
  struct ResolveFailed {
    Instance instance;
  };
  struct BrowseFailed {
    std::string message;
  };
  using Notification = std::variant<ServiceAdded, ServiceRemoved, ServiceResolved, ResolveFailed, BrowseFailed>;
  using Sink = std::function<void(Notification)>;

  // Connects to the daemon and starts browsing `serviceType` in the default domain.
  // Throws CastError::discoveryFailed when the daemon cannot be reached.
  static std::unique_ptr<AvahiBrowseSession> open(const std::string& serviceType, Sink sink);

  ~AvahiBrowseSession();
  AvahiBrowseSession(const AvahiBrowseSession&) = delete;
  AvahiBrowseSession& operator=(const AvahiBrowseSession&) = delete;

  // The TXT record of a resolved service from its items as Avahi lists them (each one
  // "key=value" or "key", raw bytes). Pure: no daemon involved.
  static CastBonjourDiscoveryParser::TxtRecord txtRecord(const std::vector<std::string_view>& items);

  // Starts a resolver for the instance unless one runs; it keeps reporting changes.
  void resolve(const Instance& instance);
  // Frees the instance's resolver, if any.
  void cancelResolve(const Instance& instance);

  // Trampoline entry points (AvahiBrowseSession.cpp); not for other callers.
  struct Callbacks;

 private:
  explicit AvahiBrowseSession(Sink sink);

  Sink sink_;
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiServiceBrowser* browser_ = nullptr;
  std::map<Instance, AvahiServiceResolver*> resolvers_;  // under the poll lock
};

}  // namespace beamwright
