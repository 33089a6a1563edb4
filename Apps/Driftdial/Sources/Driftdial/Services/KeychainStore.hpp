#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QCoroTask>

#include <functional>
#include <memory>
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
// text. Every call is quiet: a keychain error shows only as false or an absent
// value. Nothing here logs a key's value.
//
// The plain calls block on the keychain (a Secret Service that never answers
// holds them until the keychain's own time-out), so the main thread never
// makes them: it uses the …Async and …InBackground ones, which run the same
// calls on the store's one keychain thread, in the order they were made, and
// resume an awaiting coroutine on its thread. A call made after another thus
// acts after it, however late the first one's answer comes. Borrows the
// keychain and the defaults store, which must outlive it; safe from any thread
// as far as those two are. Destroying the store waits for the calls already
// handed to its thread.
class KeychainStore {
 public:
  static constexpr std::string_view service = "se.vyk.Driftdial";

  KeychainStore(platform::Keychain& keychain, platform::UserDefaults& defaults);
  ~KeychainStore();
  KeychainStore(const KeychainStore&) = delete;
  KeychainStore& operator=(const KeychainStore&) = delete;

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

  // get(), set(), remove() and migrate() on the keychain thread (the keys are copied).
  QCoro::Task<std::optional<std::string>> getAsync(std::string_view key);
  QCoro::Task<bool> setAsync(std::optional<std::string> value, std::string_view key);
  // Runs work(*this) on the keychain thread as one step: no other call of this
  // store comes between its calls. Answers what work answers.
  QCoro::Task<bool> runAsync(std::function<bool(KeychainStore&)> work);
  // Started at once; nobody needs to wait for them (later calls queue behind them).
  void removeInBackground(std::string_view key);
  void migrateInBackground(std::string_view legacyDefaultKey, std::string_view key);

 private:
  template <typename T>
  QFuture<T> onKeychainThread(std::function<T()> work);
  static QCoro::Task<std::optional<std::string>> awaitString(QFuture<std::optional<std::string>> future);
  static QCoro::Task<bool> awaitBool(QFuture<bool> future);

  platform::Keychain& keychain_;
  platform::UserDefaults& defaults_;
  // One thread, so calls keep their order; last, so it is drained first.
  std::unique_ptr<QThreadPool> keychainThread_;
};

}  // namespace driftdial
