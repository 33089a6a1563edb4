/*
 * Codes media metadata as a tagged object. Encoding writes the kind's raw string under "kind" and
 * the active payload's own record coding under "value". Decoding reads "kind" first and then
 * decodes "value" as the payload type of that kind. The record macro lines give the five payload
 * records their coding definitions.
 */
#include "Beamwright/Public/Models/Media/CastMediaMetadata.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastGenericMediaMetadata)
BEAMWRIGHT_JSON_RECORD_CODING(CastMovieMediaMetadata)
BEAMWRIGHT_JSON_RECORD_CODING(CastTVShowMediaMetadata)
BEAMWRIGHT_JSON_RECORD_CODING(CastMusicTrackMetadata)
BEAMWRIGHT_JSON_RECORD_CODING(CastPhotoMediaMetadata)

boost::json::value toJSON(const CastMediaMetadata& metadata) {
  boost::json::object object;
  object["kind"] = toJSON(metadata.kind());
  // std::visit calls the toJSON overload for whichever alternative is held, so no case list is
  // needed here.
  object["value"] = std::visit([](const auto& payload) { return toJSON(payload); }, metadata.payload_);
  return object;
}

namespace {

template <std::size_t I>
void decodePayload(const JSONNode& node, CastMediaMetadata::Payload& out) {
  std::variant_alternative_t<I, CastMediaMetadata::Payload> payload;
  fromJSON(node, payload);
  out = std::move(payload);
}

}  // namespace

void fromJSON(const JSONNode& node, CastMediaMetadata& out) {
  const auto* object = node.value().if_object();
  if (!object) throwTypeMismatch(node, "an object");
  const auto* kindValue = object->if_contains("kind");
  if (!kindValue) throw JSONDecodingError::keyNotFound(node.path(), "kind");
  CastMediaMetadata::Kind kind{};
  fromJSON(JSONNode(*kindValue, node.path().child("kind")), kind);
  const auto* value = object->if_contains("value");
  if (!value) throw JSONDecodingError::keyNotFound(node.path(), "value");
  const JSONNode valueNode(*value, node.path().child("value"));
  // The case order matches the variant's alternative order, so Kind::photo decodes as index 4.
  switch (kind) {
    case CastMediaMetadata::Kind::generic:
      decodePayload<0>(valueNode, out.payload_);
      break;
    case CastMediaMetadata::Kind::movie:
      decodePayload<1>(valueNode, out.payload_);
      break;
    case CastMediaMetadata::Kind::tvShow:
      decodePayload<2>(valueNode, out.payload_);
      break;
    case CastMediaMetadata::Kind::musicTrack:
      decodePayload<3>(valueNode, out.payload_);
      break;
    case CastMediaMetadata::Kind::photo:
      decodePayload<4>(valueNode, out.payload_);
      break;
  }
}

}  // namespace beamwright
