#pragma once

#include <mutex>
#include <set>
#include <string>

#include "Platform/Keychain/Keychain.hpp"

namespace platform::testing {

// FaultyKeychain: passes every call to another keychain (the real one, say)
// except writes to the accounts named in failWritesTo, which fail the way a
// refusing Secret Service does, leaving the item as it was. Borrows `inner`,
// which must outlive it; safe from any thread as far as `inner` is.
class FaultyKeychain final : public Keychain {
 public:
  explicit FaultyKeychain(Keychain& inner) : inner_(inner) {}

  void failWritesTo(std::set<std::string> accounts) {
    std::lock_guard lock(mutex_);
    failing_ = std::move(accounts);
  }

  std::optional<std::string> read(std::string_view service, std::string_view account) override {
    return inner_.read(service, account);
  }
  bool write(std::string_view service, std::string_view account, std::string_view secret) override {
    {
      std::lock_guard lock(mutex_);
      if (failing_.count(std::string(account))) return false;
    }
    return inner_.write(service, account, secret);
  }
  bool remove(std::string_view service, std::string_view account) override { return inner_.remove(service, account); }

 private:
  Keychain& inner_;
  std::mutex mutex_;
  std::set<std::string> failing_;
};

}  // namespace platform::testing
