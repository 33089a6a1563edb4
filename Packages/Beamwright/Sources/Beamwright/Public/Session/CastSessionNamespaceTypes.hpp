#pragma once

#include "Beamwright/Public/Core/CastRecordHashing.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"
#include "Beamwright/Public/Core/CastNamespace.hpp"
#include "Beamwright/Public/Session/CastSessionTypes.hpp"

#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace beamwright {

class CastMessageJSONCodec;
class JSONNode;

// Values of the traffic a session's user carries on namespaces of its own:
// where a message goes, what came back (text or bytes), and the receipts of
// handler and controller registration. Plain values, copied freely between
// strands. The payload decoders are pure and throw the decoder's error.

class CastSessionTypes::NamespaceTarget {
 public:
  enum class Case : std::uint8_t { currentApplication, platform, transport };

  NamespaceTarget() = default;  // currentApplication
  static NamespaceTarget currentApplication() { return NamespaceTarget(Case::currentApplication); }
  static NamespaceTarget platform() { return NamespaceTarget(Case::platform); }  // "receiver-0"
  static NamespaceTarget transport(CastTransportID id) {
    NamespaceTarget target(Case::transport);
    target.transportID_ = std::move(id);
    return target;
  }

  Case kind() const noexcept { return case_; }
  // The id of `transport`; absent for the other cases.
  const std::optional<CastTransportID>& transportID() const noexcept { return transportID_; }

  bool operator==(const NamespaceTarget&) const = default;
  using IsBeamwrightHashable = void;
  friend void hashInto(std::size_t& seed, const NamespaceTarget& target) noexcept {
    hashCombine(seed, static_cast<std::size_t>(target.case_));
    hashInto(seed, target.transportID_);
  }

  // {"platform": {}}, {"currentApplication": {}}, {"transport": {"_0": id}}.
  // Decoding counts only the keys that name a case and needs exactly one.
  friend boost::json::value toJSON(const NamespaceTarget& target);
  friend void fromJSON(const JSONNode& node, NamespaceTarget& out);

 private:
  explicit NamespaceTarget(Case c) : case_(c) {}

  Case case_ = Case::currentApplication;
  std::optional<CastTransportID> transportID_;
};

struct CastSessionTypes::NamespaceMessage {
  CastNamespace namespace_;  // "namespace" in its JSON form
  std::string sourceID;
  std::string destinationID;
  std::string payloadUTF8;  // exactly as received

  // Decodes the payload with the wire codec; throws JSONDecodingError. Callers include
  // the codec (Internal/Protocol/Codecs/CastMessageJSONCodec.hpp).
  template <typename T, typename Codec = CastMessageJSONCodec>
  T decodePayload() const {
    return Codec::template decodePayload<T>(payloadUTF8);
  }
  // The payload as a JSON object; any other top level throws a type mismatch.
  JSONValue::Object jsonObject() const;

  bool operator==(const NamespaceMessage&) const = default;
  BEAMWRIGHT_RECORD(NamespaceMessage, (namespace_, sourceID, destinationID, payloadUTF8))

  // Keys "namespace", "sourceID", "destinationID", "payloadUTF8", all required.
  friend boost::json::value toJSON(const NamespaceMessage& message);
  friend void fromJSON(const JSONNode& node, NamespaceMessage& out);
};

class CastSessionTypes::NamespacePayload {
 public:
  static NamespacePayload utf8(std::string text) { return NamespacePayload(std::move(text)); }
  static NamespacePayload binary(std::vector<std::uint8_t> bytes) { return NamespacePayload(std::move(bytes)); }

  bool isUTF8() const noexcept { return std::holds_alternative<std::string>(value_); }
  const std::string* text() const noexcept { return std::get_if<std::string>(&value_); }
  const std::vector<std::uint8_t>* bytes() const noexcept { return std::get_if<std::vector<std::uint8_t>>(&value_); }

  // A text payload never equals a binary one, even with the same bytes.
  bool operator==(const NamespacePayload&) const = default;
  using IsBeamwrightHashable = void;
  friend void hashInto(std::size_t& seed, const NamespacePayload& payload) noexcept {
    hashInto(seed, payload.value_);  // case index, then the payload
  }

 private:
  explicit NamespacePayload(std::string text) : value_(std::move(text)) {}
  explicit NamespacePayload(std::vector<std::uint8_t> bytes) : value_(std::move(bytes)) {}

  std::variant<std::string, std::vector<std::uint8_t>> value_;
};

struct CastSessionTypes::NamespaceEvent {
  CastNamespace namespace_;
  std::string sourceID;
  std::string destinationID;
  NamespacePayload payload = NamespacePayload::utf8({});

  // Text of a text payload, bytes of a binary one; neither converts.
  std::optional<std::string> payloadUTF8() const {
    return payload.text() ? std::optional<std::string>(*payload.text()) : std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> payloadBinary() const {
    return payload.bytes() ? std::optional<std::vector<std::uint8_t>>(*payload.bytes()) : std::nullopt;
  }

  // The payload as UTF-8 text for decoding. Throws
  // CastError::unsupportedFeature for binary bytes that are not UTF-8.
  std::string payloadTextForDecoding() const;

  // Decodes a text payload, or a binary one that is UTF-8, with the wire codec (included
  // by the caller, as for NamespaceMessage).
  template <typename T, typename Codec = CastMessageJSONCodec>
  T decodePayload() const {
    return Codec::template decodePayload<T>(payloadTextForDecoding());
  }
  JSONValue::Object jsonObject() const;

  bool operator==(const NamespaceEvent&) const = default;
  BEAMWRIGHT_RECORD(NamespaceEvent, (namespace_, sourceID, destinationID, payload))
};

// Receipts of registration, related only through their UUID: a controller is
// also a handler under the handler token with the same UUID.
struct CastSessionTypes::NamespaceHandlerToken {
  boost::uuids::uuid rawValue{};
  bool operator==(const NamespaceHandlerToken&) const = default;

  // {"rawValue": "<36-character UUID>"}, never a bare string.
  friend boost::json::value toJSON(const NamespaceHandlerToken& token);
  friend void fromJSON(const JSONNode& node, NamespaceHandlerToken& out);
};

struct CastSessionTypes::ControllerToken {
  boost::uuids::uuid rawValue{};
  bool operator==(const ControllerToken&) const = default;

  // {"rawValue": "<36-character UUID>"}, never a bare string.
  friend boost::json::value toJSON(const ControllerToken& token);
  friend void fromJSON(const JSONNode& node, ControllerToken& out);
};

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastSessionTypes::NamespaceHandlerToken> {
  std::size_t operator()(const beamwright::CastSessionTypes::NamespaceHandlerToken& token) const noexcept;
};

template <>
struct std::hash<beamwright::CastSessionTypes::ControllerToken> {
  std::size_t operator()(const beamwright::CastSessionTypes::ControllerToken& token) const noexcept;
};
