#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Keychain;
class UserDefaults;
}  // namespace platform

namespace driftdial {

// KeychainStore: the music services' credentials, one keychain item per key
// under the service "se.vyk.Driftdial", plus the move of a credential left as
// a plain string in the user defaults into the keychain. Values are UTF-8
// text. Every call is synchronous and quiet: a keychain error shows only as
// false or an absent value. Nothing here logs a key's value.
// Borrows the keychain and the defaults store, which must outlive it; safe
// from any thread as far as those two are.
class KeychainStore {
 public:
  static constexpr std::string_view service = "se.vyk.Driftdial";

  KeychainStore(platform::Keychain& keychain, platform::UserDefaults& defaults);

  // Over the system keychain and the shared defaults; made on first use.
  static KeychainStore& shared();

  // The stored text, or nullopt when there is none, it is not UTF-8 or the keychain failed.
  std::optional<std::string> get(std::string_view key);
  // Stores the text, replacing the old one in one step (a failed write keeps
  // it); nullopt removes the item. Answers whether the keychain took it.
  bool set(const std::optional<std::string>& value, std::string_view key);
  // Removes the item; a missing item is no error.
  bool remove(std::string_view key);
  // Moves a non-empty defaults string under legacyDefaultKey into the item
  // `key`. The defaults entry goes only once the keychain holds the credential.
  void migrate(std::string_view legacyDefaultKey, std::string_view key);

 private:
  platform::Keychain& keychain_;
  platform::UserDefaults& defaults_;
};

}  // namespace driftdial
