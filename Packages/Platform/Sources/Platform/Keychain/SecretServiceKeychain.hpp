#pragma once

#include <chrono>

#include "Platform/Keychain/Keychain.hpp"

namespace platform {

// SecretServiceKeychain: Keychain over libsecret's default collection, one item
// per (service, account) pair stored under the attributes "service" and
// "account". Safe from any thread: each call runs libsecret's asynchronous
// form on a main context of its own. Errors become false/nullopt; the log gets
// the service's error text only, so neither a secret nor its account reaches a
// log line.
//
// Every call ends by its time-out: a Secret Service that never answers, or an
// unlock prompt nobody completes, would otherwise hold the calling thread for
// good (libsecret's own sync calls have no time-out).
class SecretServiceKeychain final : public Keychain {
 public:
  // Longer than one D-Bus call's own 25 s, so a slow but live service still
  // answers, and time for a person to type an unlock prompt's password; short
  // enough that a hung service costs the keychain thread half a minute a call.
  static constexpr std::chrono::milliseconds kCallTimeout{30'000};

  explicit SecretServiceKeychain(std::chrono::milliseconds callTimeout = kCallTimeout) : callTimeout_(callTimeout) {}

  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  bool write(std::string_view service, std::string_view account, std::string_view secret) override;
  bool remove(std::string_view service, std::string_view account) override;

 private:
  std::chrono::milliseconds callTimeout_;
};

}  // namespace platform
