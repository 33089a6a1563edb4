#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Keychain: generic-password items addressed by the pair (service, account).
// The system keychain is the desktop's Secret Service (libsecret); there is no
// plaintext fallback: without a running service every call fails and nothing
// is written anywhere else. Calls are synchronous and block on the session bus,
// each for at most the implementation's time-out, so the main thread never
// makes them (KeychainStore has a thread for them); they may come from any
// other thread. Secrets are raw bytes; callers decide on encoding.
class Keychain {
 public:
  virtual ~Keychain() = default;

  // The secret of the item, or nullopt when there is none or the service failed.
  virtual std::optional<std::string> read(std::string_view service, std::string_view account) = 0;

  // Stores the secret, replacing an existing item in one step: when the write
  // fails the previous secret is still there. Answers whether it was stored.
  virtual bool write(std::string_view service, std::string_view account, std::string_view secret) = 0;

  // Removes the item; removing a missing item succeeds. False on a service error.
  virtual bool remove(std::string_view service, std::string_view account) = 0;

  // The Secret Service keychain of this session, made on first use.
  static Keychain& system();
};

}  // namespace platform
