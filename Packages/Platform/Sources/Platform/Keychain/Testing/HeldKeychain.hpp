#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Platform/Keychain/Keychain.hpp"
#include "Platform/Keychain/Testing/InMemoryKeychain.hpp"

namespace platform::testing {

// HeldKeychain: an in-memory keychain whose calls wait, while it is held, until
// the test lets them go, as a slow Secret Service holds its caller. A call held
// for longer than maxHold goes on by itself (a slow service answers in the
// end), so code that waits for the keychain on the test's own thread makes the
// test fail instead of hang. Held from the start; safe from any thread.
class HeldKeychain final : public Keychain {
 public:
  explicit HeldKeychain(std::chrono::milliseconds maxHold = std::chrono::seconds(20)) : maxHold_(maxHold) {}

  std::optional<std::string> read(std::string_view service, std::string_view account) override {
    waitWhileHeld();
    return inner.read(service, account);
  }
  bool write(std::string_view service, std::string_view account, std::string_view secret) override {
    waitWhileHeld();
    return inner.write(service, account, secret);
  }
  bool remove(std::string_view service, std::string_view account) override {
    waitWhileHeld();
    return inner.remove(service, account);
  }

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Calls waiting at this moment.
  int callsWaiting() const { return waiting_; }

  // The items, reachable without waiting.
  InMemoryKeychain inner;

 private:
  void waitWhileHeld() {
    ++waiting_;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, maxHold_, [this] { return !held_; });
    --waiting_;
  }

  const std::chrono::milliseconds maxHold_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = true;
  std::atomic<int> waiting_ = 0;
};

}  // namespace platform::testing
