/*
 * Converts the session's namespace value types to and from JSON, and turns event payloads into
 * text for decoding. A NamespaceTarget is written as an object with one key that names its case,
 * taken from kTargetKeys by the Case value, and is read back by requiring exactly one such key.
 * Messages are written field by field and read back key by key through JSONObjectReader. Both
 * token kinds wrap their UUID in a "rawValue" object, and their std::hash specialisations hash
 * only that UUID. The jsonObject accessors hand off to decodePayload; for events, a binary payload
 * is first checked as UTF-8 text.
 */
#include "Beamwright/Public/Session/CastSessionNamespaceTypes.hpp"

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

#include "Beamwright/Internal/Protocol/Codecs/UTF8Validation.hpp"

#include <boost/uuid/uuid_hash.hpp>

#include <array>
#include <string_view>

namespace beamwright {

namespace {

using NamespaceTarget = CastSessionTypes::NamespaceTarget;

// Kept in the order of NamespaceTarget::Case, because both directions use the enum value as an
// index: transport is 2, so it maps to "transport".
constexpr std::array<std::string_view, 3> kTargetKeys{"currentApplication", "platform", "transport"};

// Wraps the UUID as {"rawValue": ...}, so a token is never written as a bare string.
boost::json::value uuidToJSON(const boost::uuids::uuid& uuid) {
  boost::json::object object;
  object["rawValue"] = toJSON(uuid);
  return object;
}

boost::uuids::uuid uuidFromJSON(const JSONNode& node) {
  JSONObjectReader reader(node);
  return reader.required<boost::uuids::uuid>("rawValue");
}

}  // namespace

JSONValue::Object CastSessionTypes::NamespaceMessage::jsonObject() const { return decodePayload<JSONValue::Object>(); }

JSONValue::Object CastSessionTypes::NamespaceEvent::jsonObject() const { return decodePayload<JSONValue::Object>(); }

std::string CastSessionTypes::NamespaceEvent::payloadTextForDecoding() const {
  // A payload holds either text or bytes, so when it has no text the bytes pointer below is never
  // null.
  if (const auto* text = payload.text()) return *text;
  const auto& bytes = *payload.bytes();
  std::string text(bytes.begin(), bytes.end());
  // Raw bytes are copied unchanged; bytes that are not valid UTF-8 are rejected here rather than
  // passed to the JSON codec.
  if (!isValidUTF8(text)) {
    throw CastError::unsupportedFeature("Cannot decode non-UTF8 binary namespace payload as JSON");
  }
  return text;
}

boost::json::value toJSON(const NamespaceTarget& target) {
  boost::json::object inner;
  // Only the transport case has data, under "_0"; the other cases write an empty inner object.
  if (target.kind() == NamespaceTarget::Case::transport) inner["_0"] = toJSON(*target.transportID());
  boost::json::object object;
  object[kTargetKeys[static_cast<std::size_t>(target.kind())]] = std::move(inner);
  return object;
}

void fromJSON(const JSONNode& node, NamespaceTarget& out) {
  const auto* object = node.value().if_object();
  if (!object) throwTypeMismatch(node, "an object");
  // Only the three case keys are counted, so any other keys in the object are ignored.
  std::optional<std::size_t> found;
  std::size_t count = 0;
  for (std::size_t i = 0; i < kTargetKeys.size(); ++i) {
    if (object->contains(kTargetKeys[i])) {
      found = i;
      ++count;
    }
  }
  // An object with no case key, or with more than one (for example both "platform" and
  // "transport"), fails here. If it passes, found is set.
  if (count != 1) {
    throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, node.path(),
                            "Invalid number of keys found, expected one.");
  }
  const auto key = kTargetKeys[*found];
  const JSONNode inner(object->at(key), node.path().child(key));
  const auto* innerObject = inner.value().if_object();
  // The inner value must be an object even for cases that ignore its contents.
  if (!innerObject) throwTypeMismatch(inner, "an object");
  switch (static_cast<NamespaceTarget::Case>(*found)) {
    case NamespaceTarget::Case::currentApplication:
      out = NamespaceTarget::currentApplication();
      return;
    case NamespaceTarget::Case::platform:
      out = NamespaceTarget::platform();
      return;
    case NamespaceTarget::Case::transport: {
      const auto* id = innerObject->if_contains("_0");
      if (!id) throw JSONDecodingError::keyNotFound(inner.path(), "_0");
      CastTransportID transport;
      fromJSON(JSONNode(*id, inner.path().child("_0")), transport);
      out = NamespaceTarget::transport(std::move(transport));
      return;
    }
  }
}

boost::json::value toJSON(const CastSessionTypes::NamespaceMessage& message) {
  boost::json::object object;
  object["namespace"] = toJSON(message.namespace_);
  object["sourceID"] = toJSON(message.sourceID);
  object["destinationID"] = toJSON(message.destinationID);
  object["payloadUTF8"] = toJSON(message.payloadUTF8);
  return object;
}

void fromJSON(const JSONNode& node, CastSessionTypes::NamespaceMessage& out) {
  JSONObjectReader reader(node);
  reader.read("namespace", out.namespace_);
  reader.read("sourceID", out.sourceID);
  reader.read("destinationID", out.destinationID);
  reader.read("payloadUTF8", out.payloadUTF8);
}

// Both token kinds have the same JSON shape, so a handler token's JSON also decodes as a
// controller token.
boost::json::value toJSON(const CastSessionTypes::NamespaceHandlerToken& token) { return uuidToJSON(token.rawValue); }
void fromJSON(const JSONNode& node, CastSessionTypes::NamespaceHandlerToken& out) { out.rawValue = uuidFromJSON(node); }
boost::json::value toJSON(const CastSessionTypes::ControllerToken& token) { return uuidToJSON(token.rawValue); }
void fromJSON(const JSONNode& node, CastSessionTypes::ControllerToken& out) { out.rawValue = uuidFromJSON(node); }

}  // namespace beamwright

std::size_t std::hash<beamwright::CastSessionTypes::NamespaceHandlerToken>::operator()(
    const beamwright::CastSessionTypes::NamespaceHandlerToken& token) const noexcept {
  // Hashes only the UUID, which matches operator==, since rawValue is the only member compared.
  return boost::hash<boost::uuids::uuid>{}(token.rawValue);
}

std::size_t std::hash<beamwright::CastSessionTypes::ControllerToken>::operator()(
    const beamwright::CastSessionTypes::ControllerToken& token) const noexcept {
  return boost::hash<boost::uuids::uuid>{}(token.rawValue);
}
