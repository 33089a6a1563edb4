#pragma once
// Publishes fake "_googlecast._tcp" services through the sandbox's Avahi daemon, the way a
// Cast device announces itself. Each service gets its own host record (name.local →
// 127.0.0.1, no reverse entry) so it resolves to loopback. Owns a threaded poll; every
// call blocks until Avahi has taken the change (or throws after a deadline).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;

namespace beamwright::testing {

using TxtEntries = std::map<std::string, std::string>;

// True inside scripts/test, where a private Avahi daemon runs on loopback only.
bool insideTestSandbox();

class AvahiTestPublisher {
 public:
  AvahiTestPublisher();
  ~AvahiTestPublisher();
  AvahiTestPublisher(const AvahiTestPublisher&) = delete;
  AvahiTestPublisher& operator=(const AvahiTestPublisher&) = delete;

  // Publishes a service and waits until Avahi reports it established.
  void publish(const std::string& name, std::uint16_t port, const TxtEntries& txt);
  void updateTxt(const std::string& name, const TxtEntries& txt);
  void withdraw(const std::string& name);

  struct Callbacks;

 private:
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<AvahiEntryGroup*, int> groupStates_;
  std::map<std::string, AvahiEntryGroup*> groups_;
};

}  // namespace beamwright::testing
