#include "Driftdial/Services/KeychainStore.hpp"

#include <QPromise>
#include <QStringDecoder>
#include <QCoroFuture>

#include "Platform/Keychain/Keychain.hpp"
#include "Platform/Lifecycle/FatalSignalReport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {
namespace {

QString defaultsKey(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

bool isUtf8(const std::string& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString ignored = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

}  // namespace

KeychainStore::KeychainStore(platform::Keychain& keychain, platform::UserDefaults& defaults)
    : keychain_(keychain), defaults_(defaults), keychainThread_(std::make_unique<QThreadPool>()) {
  keychainThread_->setMaxThreadCount(1);
  keychainThread_->setObjectName(QStringLiteral("keychain"));
}

KeychainStore::~KeychainStore() { keychainThread_->waitForDone(); }

template <typename T>
QFuture<T> KeychainStore::onKeychainThread(std::function<T()> work) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  keychainThread_->start([promise, work = std::move(work)] {
    platform::giveThreadASignalStack();  // the pool's thread, once
    promise->addResult(work());
    promise->finish();
  });
  return future;
}

// Plain functions hand the coroutines owned futures: no view into the caller's
// strings is kept across a suspension.
QCoro::Task<std::optional<std::string>> KeychainStore::getAsync(std::string_view key) {
  return awaitString(onKeychainThread<std::optional<std::string>>([this, key = std::string(key)] { return get(key); }));
}

QCoro::Task<bool> KeychainStore::setAsync(std::optional<std::string> value, std::string_view key) {
  return awaitBool(
      onKeychainThread<bool>([this, value = std::move(value), key = std::string(key)] { return set(value, key); }));
}

QCoro::Task<bool> KeychainStore::runAsync(std::function<bool(KeychainStore&)> work) {
  return awaitBool(onKeychainThread<bool>([this, work = std::move(work)] { return work(*this); }));
}

void KeychainStore::removeInBackground(std::string_view key) {
  onKeychainThread<bool>([this, key = std::string(key)] { return remove(key); });
}

void KeychainStore::migrateInBackground(std::string_view legacyDefaultKey, std::string_view key) {
  onKeychainThread<bool>([this, legacyDefaultKey = std::string(legacyDefaultKey), key = std::string(key)] {
    migrate(legacyDefaultKey, key);
    return true;
  });
}

QCoro::Task<std::optional<std::string>> KeychainStore::awaitString(QFuture<std::optional<std::string>> future) {
  co_return co_await future;
}

QCoro::Task<bool> KeychainStore::awaitBool(QFuture<bool> future) { co_return co_await future; }

KeychainStore& KeychainStore::shared() {
  static auto* store = new KeychainStore(platform::Keychain::system(), platform::UserDefaults::shared());
  return *store;
}

std::optional<std::string> KeychainStore::get(std::string_view key) {
  auto value = keychain_.read(service, key);
  if (!value || !isUtf8(*value)) return std::nullopt;
  return value;
}

bool KeychainStore::set(const std::optional<std::string>& value, std::string_view key) {
  if (!value) return keychain_.remove(service, key);
  // One replacing write, never delete-then-add: a failed add must not lose the old credential.
  return keychain_.write(service, key, *value);
}

bool KeychainStore::remove(std::string_view key) { return keychain_.remove(service, key); }

void KeychainStore::migrate(std::string_view legacyDefaultKey, std::string_view key) {
  const QString legacyKey = defaultsKey(legacyDefaultKey);
  if (get(key)) {
    defaults_.remove(legacyKey);
    return;
  }
  const auto legacy = defaults_.string(legacyKey);
  if (!legacy || legacy->isEmpty()) return;
  const std::string credential = legacy->toStdString();
  // Until the keychain demonstrably holds it, the defaults copy is the only one left.
  if (set(credential, key) && get(key) == credential) defaults_.remove(legacyKey);
}

}  // namespace driftdial
