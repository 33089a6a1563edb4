/*
 * Test helper that publishes "_googlecast._tcp" services through the Avahi daemon on a threaded
 * poll. publish creates one entry group per name, with its own ".local" host resolving to
 * 127.0.0.1. It blocks until the group is established or fails, waiting at most five seconds.
 * updateTxt and withdraw find that group by name. Calls from the test thread hold the poll lock,
 * while group-state callbacks arrive on the poll thread and reach publish through a mutex and
 * condition variable.
 */
#include "Beamwright/Internal/Discovery/Testing/AvahiTestPublisher.hpp"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <avahi-common/address.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace beamwright::testing {

namespace {

constexpr const char* serviceType = "_googlecast._tcp";

// Holds the threaded poll's lock for a scope so Avahi objects can be used from the test thread
// while the poll thread runs.
class PollLock {
 public:
  explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
  ~PollLock() { avahi_threaded_poll_unlock(poll_); }

 private:
  AvahiThreadedPoll* poll_;
};

// Empty entries give a null list; each add returns the new head. The caller frees the list.
AvahiStringList* stringList(const TxtEntries& txt) {
  AvahiStringList* list = nullptr;
  for (const auto& [key, value] : txt) {
    list = avahi_string_list_add_pair(list, key.c_str(), value.c_str());
  }
  return list;
}

// Avahi reports failure as a negative code, turned here into an exception carrying
// avahi_strerror's text.
void check(int result, const char* what) {
  if (result < 0) {
    throw std::runtime_error(std::string(what) + ": " + avahi_strerror(result));
  }
}

}  // namespace

// True exactly when the DRIFTDIAL_TEST_WORK environment variable is set, whatever its value.
bool insideTestSandbox() { return std::getenv("DRIFTDIAL_TEST_WORK") != nullptr; }

struct AvahiTestPublisher::Callbacks {
  static void onClient(AvahiClient*, AvahiClientState, void*) {}

  // Keeps only the latest state per group and wakes publish, which waits for a final state.
  static void onGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
    auto* self = static_cast<AvahiTestPublisher*>(userdata);
    {
      std::lock_guard lock(self->mutex_);
      self->groupStates_[group] = state;
    }
    self->changed_.notify_all();
  }
};

AvahiTestPublisher::AvahiTestPublisher() {
  poll_ = avahi_threaded_poll_new();
  int error = 0;
  client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &Callbacks::onClient, this, &error);
  if (!client_) {
    avahi_threaded_poll_free(poll_);
    throw std::runtime_error(std::string("Avahi client: ") + avahi_strerror(error));
  }
  // The poll thread starts only after the client exists; a failed client frees the unstarted poll.
  avahi_threaded_poll_start(poll_);
}

AvahiTestPublisher::~AvahiTestPublisher() {
  // Stopping the poll thread first means no callback runs while groups and the client are freed;
  // groups go before their client.
  avahi_threaded_poll_stop(poll_);
  for (auto& [name, group] : groups_) {
    avahi_entry_group_free(group);
  }
  avahi_client_free(client_);
  avahi_threaded_poll_free(poll_);
}

void AvahiTestPublisher::publish(const std::string& name, std::uint16_t port, const TxtEntries& txt) {
  AvahiEntryGroup* group = nullptr;
  {
    PollLock lock(poll_);
    group = avahi_entry_group_new(client_, &Callbacks::onGroup, this);
    if (!group) {
      throw std::runtime_error("entry group: " + std::string(avahi_strerror(avahi_client_errno(client_))));
    }
    // A host name of its own that resolves to loopback, where the test listens.
    std::string host;
    // Non-alphanumeric characters become hyphens, e.g. "Living Room" gives "Living-Room.local".
    for (char c : name) {
      host += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    }
    host += ".local";
    AvahiAddress address{};
    avahi_address_parse("127.0.0.1", AVAHI_PROTO_INET, &address);
    // AVAHI_PUBLISH_NO_REVERSE publishes only the forward name-to-address record.
    check(avahi_entry_group_add_address(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AVAHI_PUBLISH_NO_REVERSE,
                                        host.c_str(), &address),
          "add address");
    AvahiStringList* list = stringList(txt);
    const int added =
        avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                                             name.c_str(), serviceType, nullptr, host.c_str(), port, list);
    // Freed before the check so the list is released even when adding failed and check throws.
    avahi_string_list_free(list);
    check(added, "add service");
    check(avahi_entry_group_commit(group), "commit");
    groups_[name] = group;
  }
  // The wait runs after the poll lock is released, since group callbacks run on the poll thread.
  std::unique_lock lock(mutex_);
  const bool established = changed_.wait_for(lock, std::chrono::seconds(5), [&] {
    auto it = groupStates_.find(group);
    return it != groupStates_.end() &&
           (it->second == AVAHI_ENTRY_GROUP_ESTABLISHED || it->second == AVAHI_ENTRY_GROUP_COLLISION ||
            it->second == AVAHI_ENTRY_GROUP_FAILURE);
  });
  // Collision and failure end the wait early but throw just as a timeout does.
  if (!established || groupStates_[group] != AVAHI_ENTRY_GROUP_ESTABLISHED) {
    throw std::runtime_error("service " + name + " was not established");
  }
}

void AvahiTestPublisher::updateTxt(const std::string& name, const TxtEntries& txt) {
  PollLock lock(poll_);
  AvahiStringList* list = stringList(txt);
  const int updated =
      avahi_entry_group_update_service_txt_strlst(groups_.at(name), AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                  AvahiPublishFlags(0), name.c_str(), serviceType, nullptr, list);
  avahi_string_list_free(list);
  check(updated, "update TXT");
}

void AvahiTestPublisher::withdraw(const std::string& name) {
  PollLock lock(poll_);
  auto it = groups_.find(name);
  if (it == groups_.end()) {
    return;
  }
  // Freeing the entry group removes its records; an unknown name is ignored.
  avahi_entry_group_free(it->second);
  groups_.erase(it);
}

}  // namespace beamwright::testing
