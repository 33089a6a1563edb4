#pragma once

#include "Platform/Keychain/Keychain.hpp"

namespace platform {

// SecretServiceKeychain: Keychain over libsecret's default collection, one item
// per (service, account) pair stored under the attributes "service" and
// "account". Stateless; safe from any thread (libsecret's sync calls run their
// own main context). Errors are swallowed into false/nullopt and never logged,
// so neither a secret nor its account reaches a log line.
class SecretServiceKeychain final : public Keychain {
 public:
  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  bool write(std::string_view service, std::string_view account, std::string_view secret) override;
  bool remove(std::string_view service, std::string_view account) override;
};

}  // namespace platform
