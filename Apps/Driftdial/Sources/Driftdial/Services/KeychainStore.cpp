#include "Driftdial/Services/KeychainStore.hpp"

#include <QStringDecoder>

#include "Platform/Keychain/Keychain.hpp"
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
    : keychain_(keychain), defaults_(defaults) {}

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
