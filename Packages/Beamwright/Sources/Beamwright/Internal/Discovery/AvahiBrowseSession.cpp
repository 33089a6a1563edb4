/*
 * Wraps the Avahi client library for one DNS-SD browse. open() creates a threaded poll, a client
 * and a service browser, then starts the poll thread. Avahi callbacks land in static Callbacks
 * functions that turn their arguments into a Notification for the sink. resolve() and
 * cancelResolve() are called from other threads, so they take the poll lock through PollLock
 * before they touch the resolver map. The destructor first stops and joins the poll thread, then
 * frees the resolvers, browser, client and poll, so no callback can see freed objects.
 */
#include "Beamwright/Internal/Discovery/AvahiBrowseSession.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <pthread.h>

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "Beamwright/Public/Core/CastError.hpp"

namespace beamwright {

namespace {

// Holds the poll lock for a call from outside the poll thread.
class PollLock {
 public:
  explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
  ~PollLock() { avahi_threaded_poll_unlock(poll_); }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;

 private:
  AvahiThreadedPoll* poll_;
};

// Avahi may pass null strings; they become empty strings.
std::string text(const char* value) { return value ? std::string(value) : std::string(); }

AvahiBrowseSession::Instance instanceOf(AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
                                        const char* type, const char* domain) {
  // Fills identity {name, type, domain}, then interfaceIndex and protocol, in the order Instance
  // declares them.
  return {{text(name), text(type), text(domain)}, interface, protocol};
}

CastBonjourDiscoveryParser::TxtRecord txtRecordOf(AvahiStringList* list) {
  std::vector<std::string_view> items;
  for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item)) {
    // The size is taken from Avahi rather than from strlen, because items can contain NUL bytes.
    // The views point into Avahi's list and are copied into strings by txtRecord before this
    // returns.
    items.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                       avahi_string_list_get_size(item));
  }
  return AvahiBrowseSession::txtRecord(items);
}

boost::asio::ip::address addressOf(const AvahiAddress& address, AvahiIfIndex interface) {
  namespace ip = boost::asio::ip;
  // Any protocol other than AVAHI_PROTO_INET is read as IPv6.
  if (address.proto == AVAHI_PROTO_INET) {
    std::array<unsigned char, 4> bytes{};
    std::memcpy(bytes.data(), &address.data.ipv4.address, bytes.size());  // network byte order
    return ip::address_v4(bytes);
  }
  std::array<unsigned char, 16> bytes{};
  std::memcpy(bytes.data(), address.data.ipv6.address, bytes.size());
  ip::address_v6 v6(bytes);
  // A link-local address is only reachable on its own interface, so the interface index becomes
  // its scope id. A negative index (unspecified) leaves the scope at 0.
  if (v6.is_link_local() && interface >= 0) v6.scope_id(static_cast<unsigned long>(interface));
  return v6;
}

}  // namespace

struct AvahiBrowseSession::Callbacks {
  static void onClient(AvahiClient* client, AvahiClientState state, void* userdata) {
    auto* session = static_cast<AvahiBrowseSession*>(userdata);
    // avahi_client_new reports its first state before open() has stored the client.
    if (state != AVAHI_CLIENT_FAILURE || !session->client_) return;
    // The error text comes from the client passed to the callback, which is valid even before
    // open() stores it.
    session->sink_(BrowseFailed{avahi_strerror(avahi_client_errno(client))});
  }

  static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                       AvahiLookupResultFlags, void* userdata) {
    auto* session = static_cast<AvahiBrowseSession*>(userdata);
    switch (event) {
      case AVAHI_BROWSER_NEW:
        session->sink_(ServiceAdded{instanceOf(interface, protocol, name, type, domain)});
        break;
      case AVAHI_BROWSER_REMOVE:
        session->sink_(ServiceRemoved{instanceOf(interface, protocol, name, type, domain)});
        break;
      case AVAHI_BROWSER_FAILURE:
        // A browser has no error code of its own; the code is read from the client that owns it.
        session->sink_(BrowseFailed{avahi_strerror(avahi_client_errno(avahi_service_browser_get_client(browser)))});
        break;
      case AVAHI_BROWSER_ALL_FOR_NOW:
      // These only mark the end of the first batch of results and produce no notification.
      case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
  }

  static void onResolve(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiResolverEvent event,
                        const char* name, const char* type, const char* domain, const char*,
                        const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                        void* userdata) {
    auto* session = static_cast<AvahiBrowseSession*>(userdata);
    auto instance = instanceOf(interface, protocol, name, type, domain);
    // Any event other than FOUND, or a missing address, is reported as a failure. The resolver
    // stays in resolvers_, so resolve() ignores that instance until cancelResolve() frees it.
    if (event != AVAHI_RESOLVER_FOUND || !address) {
      session->sink_(ResolveFailed{std::move(instance)});
      return;
    }
    session->sink_(ServiceResolved{std::move(instance), addressOf(*address, interface), port, txtRecordOf(txt)});
  }

  // Runs once on the poll thread to give it a recognisable name (15 characters at most).
  static void nameThread(AvahiTimeout* timeout, void* userdata) {
    pthread_setname_np(pthread_self(), "Bw.NWBrowser");
    auto* session = static_cast<AvahiBrowseSession*>(userdata);
    const AvahiPoll* api = avahi_threaded_poll_get(session->poll_);
    // Freeing its own timeout here makes it fire only once.
    api->timeout_free(timeout);
  }
};

// The first of repeated keys counts. A key ends at the first '=' (or NUL: the key is text); the value is every
// byte after the '=', NULs included; an item without '=' is a key with an empty value.
CastBonjourDiscoveryParser::TxtRecord AvahiBrowseSession::txtRecord(const std::vector<std::string_view>& items) {
  CastBonjourDiscoveryParser::TxtRecord txt;
  for (std::string_view item : items) {
    // Examples: "a=1=2" gives key "a" and value "1=2"; "flag" gives "flag" with an empty value;
    // "k\0x=v" gives key "k" and value "v".
    const auto equals = item.find('=');
    auto key = item.substr(0, equals);
    key = key.substr(0, key.find('\0'));
    const auto value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    // emplace leaves an existing key alone, which is how the first of repeated keys wins.
    txt.emplace(std::string(key), std::string(value));
  }
  return txt;
}

AvahiBrowseSession::AvahiBrowseSession(Sink sink) : sink_(std::move(sink)) {}

std::unique_ptr<AvahiBrowseSession> AvahiBrowseSession::open(const std::string& serviceType, Sink sink) {
  // The session is owned before anything else is created, so a throw from any later step runs the
  // destructor on what was built so far.
  std::unique_ptr<AvahiBrowseSession> session(new AvahiBrowseSession(std::move(sink)));
  session->poll_ = avahi_threaded_poll_new();
  if (!session->poll_) throw CastError::discoveryFailed("Avahi poll could not be created");
  int error = 0;
  AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(session->poll_), AvahiClientFlags(0),
                                         &Callbacks::onClient, session.get(), &error);
  if (!client) throw CastError::discoveryFailed(avahi_strerror(error));
  // Stored only after avahi_client_new returns; onClient relies on this to ignore the state it
  // reports during construction.
  session->client_ = client;
  // A null domain asks Avahi for the default browse domain.
  session->browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, serviceType.c_str(),
                                                nullptr, AvahiLookupFlags(0), &Callbacks::onBrowse, session.get());
  if (!session->browser_) throw CastError::discoveryFailed(avahi_strerror(avahi_client_errno(client)));
  const AvahiPoll* api = avahi_threaded_poll_get(session->poll_);
  struct timeval now {};
  // A zero delay makes nameThread run on the poll thread's first loop iteration.
  api->timeout_new(api, avahi_elapse_time(&now, 0, 0), &Callbacks::nameThread, session.get());
  // The thread starts last, so the poll loop dispatches no callbacks while the session is still
  // being built.
  if (avahi_threaded_poll_start(session->poll_) < 0) throw CastError::discoveryFailed("Avahi poll did not start");
  return session;
}

AvahiBrowseSession::~AvahiBrowseSession() {
  // A session whose poll could not be created owns nothing else.
  if (!poll_) return;
  // Joins the poll thread (a no-op when it never started); afterwards nothing calls back.
  avahi_threaded_poll_stop(poll_);
  for (auto& [instance, resolver] : resolvers_) avahi_service_resolver_free(resolver);
  resolvers_.clear();
  if (browser_) avahi_service_browser_free(browser_);
  if (client_) avahi_client_free(client_);
  avahi_threaded_poll_free(poll_);
}

void AvahiBrowseSession::resolve(const Instance& instance) {
  PollLock lock(poll_);
  // One resolver per instance: a repeated call is a no-op while one is in the map.
  if (resolvers_.contains(instance)) return;
  AvahiServiceResolver* resolver =
      avahi_service_resolver_new(client_, instance.interfaceIndex, instance.protocol, instance.identity.name.c_str(),
                                 instance.identity.type.c_str(), instance.identity.domain.c_str(), AVAHI_PROTO_UNSPEC,
                                 AvahiLookupFlags(0), &Callbacks::onResolve, this);
  // If creation fails nothing is stored, so a later resolve() for the same instance tries again.
  if (resolver) resolvers_.emplace(instance, resolver);
}

void AvahiBrowseSession::cancelResolve(const Instance& instance) {
  PollLock lock(poll_);
  if (auto it = resolvers_.find(instance); it != resolvers_.end()) {
    // The resolver is freed while the lock is held, so its callback cannot be running on the poll
    // thread at the same time.
    avahi_service_resolver_free(it->second);
    resolvers_.erase(it);
  }
}

}  // namespace beamwright
