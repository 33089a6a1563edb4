/*
 * Implements Keychain over libsecret. Each operation copies its views into NUL-terminated strings
 * and starts libsecret's asynchronous call through runBounded. runBounded spins a private main
 * context until the callback hands back a result or the timer cancels the call. The operation then
 * finishes the call, logs any GError and turns it into nullopt or false. All three operations use
 * one static schema keyed on the "service" and "account" attributes, and Keychain::system()
 * returns a single instance made on first use.
 */
#include "Platform/Keychain/SecretServiceKeychain.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "Platform/Logging/PlatformLogging.hpp"

namespace platform {
namespace {

const SecretSchema* schema() {
  // A function-local static is initialised once, even with concurrent first calls. The attribute
  // with a null name ends the list, and the trailing zero and nulls fill the struct's reserved
  // members.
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

// Lets a unique_ptr own a GError handed out by a finish call, so every return path frees it.
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
// The service's own text (never the secret), for a failure that reading callers otherwise see only as "absent".
void logFailure(const char* operation, const GError* error) {
  // Only the call's time-out cancels it.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    qCWarning(lcKeychain).noquote() << operation << "failed: the Secret Service did not answer in time";
    return;
  }
  qCWarning(lcKeychain).noquote() << operation << "failed:" << QString::fromUtf8(error->message);
}

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

struct ResultUnref {
  void operator()(GAsyncResult* r) const { g_object_unref(r); }
};
using Result = std::unique_ptr<GAsyncResult, ResultUnref>;

// Runs one asynchronous libsecret call to its end on a main context of this
// thread's own, cancelling it when the time-out passes (it then finishes with
// G_IO_ERROR_CANCELLED). start(cancellable, callback, data) begins the call.
template <typename Start>
Result runBounded(std::chrono::milliseconds timeout, Start start) {
  GMainContext* context = g_main_context_new();
  // Made the thread default, this context gets libsecret's callbacks and the timer, not the global
  // default context. Iterating it therefore serves only this call, from whatever thread runs it.
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  // g_timeout_source_new takes a guint of milliseconds. A negative time-out becomes 0 and fires on
  // the first iteration; one above G_MAXUINT is capped.
  GSource* timer = g_timeout_source_new(static_cast<guint>(std::clamp<std::int64_t>(timeout.count(), 0, G_MAXUINT)));
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        // Cancelling does not end the wait by itself: the loop below still waits for the callback,
        // which then reports G_IO_ERROR_CANCELLED.
        g_cancellable_cancel(G_CANCELLABLE(data));
        return G_SOURCE_REMOVE;
      },
      cancellable, nullptr);
  g_source_attach(timer, context);

  GAsyncResult* result = nullptr;
  // The callback only borrows `finished`, so it takes its own reference; a non-null result is what
  // ends the loop.
  start(
      cancellable,
      [](GObject*, GAsyncResult* finished, gpointer data) {
        *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(finished));
      },
      &result);
  while (!result) g_main_context_iteration(context, TRUE);

  // The timer goes before the cancellable is released, so it cannot fire later against a freed
  // object.
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancellable);
  // What the call left queued on this context runs here, as libsecret's sync calls do.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  // Result adopts the reference taken in the callback and releases it when the caller is done.
  return Result(result);
}

}  // namespace

std::optional<std::string> SecretServiceKeychain::read(std::string_view service, std::string_view account) {
  // The attribute arguments need NUL-terminated strings, which views need not be.
  const std::string s(service), a(account);
  const Result result =
      runBounded(callTimeout_, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_lookup(schema(), cancellable, done, data, "service", s.c_str(), "account", a.c_str(), nullptr);
      });
  GError* raw = nullptr;
  std::unique_ptr<SecretValue, ValueUnref> value(secret_password_lookup_binary_finish(result.get(), &raw));
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (error) logFailure("Keychain lookup", error.get());
  // A null value without an error means no item matched; both cases answer nullopt.
  if (error || !value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // The length comes from the value, so a secret with embedded NUL bytes is kept whole.
  return std::string(bytes, length);
}

bool SecretServiceKeychain::write(std::string_view service, std::string_view account, std::string_view secret) {
  const std::string s(service), a(account);
  // The item's label, e.g. "mail (ann)" for service "mail" and account "ann".
  const std::string label = s + " (" + a + ")";
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream"));
  // The service replaces an item with the same attributes inside CreateItem, so
  // the old secret survives a failed store.
  const Result result =
      runBounded(callTimeout_, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_store_binary(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), cancellable, done,
                                     data, "service", s.c_str(), "account", a.c_str(), nullptr);
      });
  GError* raw = nullptr;
  const gboolean stored = secret_password_store_finish(result.get(), &raw);
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (error) logFailure("Keychain store", error.get());
  // Success needs both a TRUE answer and no error.
  return stored && !error;
}

bool SecretServiceKeychain::remove(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  const Result result =
      runBounded(callTimeout_, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_clear(schema(), cancellable, done, data, "service", s.c_str(), "account", a.c_str(), nullptr);
      });
  GError* raw = nullptr;
  // FALSE without an error only means there was nothing to remove.
  secret_password_clear_finish(result.get(), &raw);
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (error) logFailure("Keychain delete", error.get());
  return !error;
}

Keychain& Keychain::system() {
  // A function-local static is made once, even with concurrent first calls. It is never deleted,
  // so the same object serves every caller until the process ends.
  static SecretServiceKeychain* keychain = new SecretServiceKeychain();
  return *keychain;
}

}  // namespace platform
