#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "Platform/Keychain/Keychain.hpp"

namespace platform::testing {

// InMemoryKeychain: a Keychain fake for tests, with switches that make reads,
// writes or removals fail the way a locked or absent Secret Service does.
class InMemoryKeychain final : public Keychain {
 public:
  bool failReads = false;
  bool failWrites = false;
  bool failRemovals = false;

  std::optional<std::string> read(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (failReads) return std::nullopt;
    auto it = items_.find(key(service, account));
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  bool write(std::string_view service, std::string_view account, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (failWrites) return false;
    items_[key(service, account)] = std::string(secret);
    return true;
  }
  bool remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (failRemovals) return false;
    items_.erase(key(service, account));
    return true;
  }
  std::size_t itemCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  using Key = std::pair<std::string, std::string>;
  static Key key(std::string_view service, std::string_view account) {
    return {std::string(service), std::string(account)};
  }
  mutable std::mutex mutex_;
  std::map<Key, std::string> items_;
};

}  // namespace platform::testing
