#include "Platform/Keychain/SecretServiceKeychain.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "Platform/Logging/PlatformLogging.hpp"

namespace platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {"se.vyk.Keychain.GenericPassword",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
// The service's own text (never the secret), for a failure that reading callers otherwise see only as "absent".
void logFailure(const char* operation, const GError* error) {
  qCWarning(lcKeychain).noquote() << operation << "failed:" << QString::fromUtf8(error->message);
}

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

}  // namespace

std::optional<std::string> SecretServiceKeychain::read(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  GError* raw = nullptr;
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_password_lookup_binary_sync(schema(), nullptr, &raw, "service", s.c_str(), "account", a.c_str(), nullptr));
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (error) logFailure("Keychain lookup", error.get());
  if (error || !value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::string(bytes, length);
}

bool SecretServiceKeychain::write(std::string_view service, std::string_view account, std::string_view secret) {
  const std::string s(service), a(account);
  const std::string label = s + " (" + a + ")";
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream"));
  GError* raw = nullptr;
  // The service replaces an item with the same attributes inside CreateItem, so
  // the old secret survives a failed store.
  const gboolean stored =
      secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw,
                                        "service", s.c_str(), "account", a.c_str(), nullptr);
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (error) logFailure("Keychain store", error.get());
  return stored && !error;
}

bool SecretServiceKeychain::remove(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  GError* raw = nullptr;
  // FALSE without an error only means there was nothing to remove.
  secret_password_clear_sync(schema(), nullptr, &raw, "service", s.c_str(), "account", a.c_str(), nullptr);
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (error) logFailure("Keychain delete", error.get());
  return !error;
}

Keychain& Keychain::system() {
  static SecretServiceKeychain* keychain = new SecretServiceKeychain();
  return *keychain;
}

}  // namespace platform
