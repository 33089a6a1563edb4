#include "Driftdial/Services/LastFMScrobbler.hpp"

#include "Platform/Http/ReplyJson.hpp"

// The session reply's reader: pure, so the fuzz target builds it without the
// rest of the scrobbler.
namespace driftdial {
namespace {

std::optional<QString> stringMember(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_string()) return std::nullopt;
  const auto& text = value->get_string();
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::optional<LastFMScrobbler::Session> LastFMScrobbler::decodeSession(QByteArrayView body) {
  const auto object = platform::parseReplyObject(body);
  if (!object) return std::nullopt;
  const auto* session = object->if_contains("session");
  if (!session || !session->is_object()) return std::nullopt;
  auto key = stringMember(session->get_object(), "key");
  auto name = stringMember(session->get_object(), "name");
  if (!key || !name) return std::nullopt;
  return Session{std::move(*key), std::move(*name)};
}

}  // namespace driftdial
