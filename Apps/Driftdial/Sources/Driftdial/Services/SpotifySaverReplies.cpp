#include "Driftdial/Services/SpotifySaver.hpp"

#include <algorithm>
#include <cstdint>

#include "Platform/Http/ReplyJson.hpp"

// The token, profile and search replies' readers: pure, so the fuzz target
// builds them without the rest of the saver.
namespace driftdial {
namespace {

QString toQString(const boost::json::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Required string: nullopt when missing or not a string.
std::optional<QString> requiredString(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_string()) return std::nullopt;
  return toQString(value->get_string());
}

// Optional string: Ok with no value when missing or null, Bad when of another type.
enum class Optional { Ok, Bad };
Optional optionalString(const boost::json::object& object, std::string_view key, std::optional<QString>& out) {
  const auto* value = object.if_contains(key);
  if (!value || value->is_null()) return Optional::Ok;
  if (!value->is_string()) return Optional::Bad;
  out = toQString(value->get_string());
  return Optional::Ok;
}

// Any JSON number, in whole seconds within [0, max]; nullopt for another type.
// Clamped: the expiry is a clock value, and a lifetime of centuries would
// overflow it. Integers past 2^64 arrive as doubles, as do 3600.0 and 1e30.
std::optional<std::int64_t> lifetimeSeconds(const boost::json::value& value, std::int64_t max) {
  if (const auto* i = value.if_int64()) return std::clamp<std::int64_t>(*i, 0, max);
  if (value.is_uint64()) return max;  // past the int64 range
  if (const auto* d = value.if_double()) {
    // Compared before any conversion: a double past the int64 range has no integer value.
    if (!(*d > 0)) return 0;
    return *d >= static_cast<double>(max) ? max : static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

}  // namespace

std::optional<SpotifySaver::TokenResponse> SpotifySaver::decodeToken(QByteArrayView body) {
  const auto object = platform::parseReplyObject(body);
  if (!object) return std::nullopt;
  TokenResponse token;
  auto access = requiredString(*object, "access_token");
  const auto* expires = object->if_contains("expires_in");
  if (!access || !expires) return std::nullopt;
  const auto lifetime = lifetimeSeconds(*expires, maxTokenLifetime.count());
  if (!lifetime) return std::nullopt;
  if (optionalString(*object, "refresh_token", token.refreshToken) == Optional::Bad) return std::nullopt;
  token.accessToken = std::move(*access);
  token.expiresIn = *lifetime;
  return token;
}

std::optional<SpotifySaver::Profile> SpotifySaver::decodeProfile(QByteArrayView body) {
  const auto object = platform::parseReplyObject(body);
  if (!object) return std::nullopt;
  Profile profile;
  auto id = requiredString(*object, "id");
  if (!id || optionalString(*object, "display_name", profile.displayName) == Optional::Bad) return std::nullopt;
  profile.id = std::move(*id);
  return profile;
}

std::optional<QString> SpotifySaver::decodeFirstTrackId(QByteArrayView body) {
  const auto object = platform::parseReplyObject(body);
  if (!object) return std::nullopt;
  const auto* tracks = object->if_contains("tracks");
  if (!tracks || !tracks->is_object()) return std::nullopt;
  const auto* items = tracks->get_object().if_contains("items");
  if (!items || !items->is_array()) return std::nullopt;
  std::optional<QString> first;
  for (const auto& item : items->get_array()) {
    // Every track must carry its id, or the page does not decode.
    if (!item.is_object()) return std::nullopt;
    auto id = requiredString(item.get_object(), "id");
    if (!id) return std::nullopt;
    if (!first) first = std::move(id);
  }
  return first;
}

}  // namespace driftdial
