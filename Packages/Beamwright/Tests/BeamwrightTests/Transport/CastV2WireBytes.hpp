/*
 * `ProtoBytes` appends one field per call and returns itself, so calls chain, and `route()` gives
 * the four route fields most bodies start from. `frameOf` wraps a body in its length prefix, and
 * `concat` joins frames into one stream for a single read. `textBody` goes through the real codec
 * instead, giving the bodies a correct sender writes.
 */
#pragma once
// Hand-made Cast channel bytes for tests: raw protobuf fields (to build bodies
// the codec itself would never write) and frames around them.

#include "Beamwright/Internal/Transport/CastV2/CastV2ChannelMessageCodec.hpp"
#include "Beamwright/Internal/Transport/CastV2/CastV2FrameCodec.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace beamwright::testing {

using Bytes = std::vector<std::uint8_t>;

// Writes a base-128 varint, low seven bits first, with the high bit set on every byte but the
// last; the cast keeps only the low byte. For example, 300 gives 0xAC, then 0x02.
inline void appendVarint(Bytes& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// Protobuf field builders (wire types 0 and 2).
struct ProtoBytes {
  Bytes bytes;

  ProtoBytes& varint(int field, std::uint64_t value) {
    // The tag is the field number shifted left by three. Its low three bits, zero here, give the
    // varint wire type.
    appendVarint(bytes, static_cast<std::uint64_t>(field) << 3);
    appendVarint(bytes, value);
    return *this;
  }
  ProtoBytes& text(int field, std::string_view value) {
    // Wire type 2 is length-delimited: the tag, the byte count as a varint, then the raw bytes.
    // For example, field 6 gives tag 0x32. The bytes are not checked, so tests can write invalid
    // UTF-8.
    appendVarint(bytes, (static_cast<std::uint64_t>(field) << 3) | 2);
    appendVarint(bytes, value.size());
    bytes.insert(bytes.end(), value.begin(), value.end());
    return *this;
  }
  // protocol_version, source_id, destination_id and namespace set.
  static ProtoBytes route() {
    ProtoBytes message;
    message.varint(1, 0).text(2, "sender-0").text(3, "receiver-0").text(4, "urn:x-cast:com.google.cast.tp.heartbeat");
    return message;
  }
};

// The sender, default destination and namespace match `route()`, so hand-built and encoded bodies
// agree apart from the parts a test changes.
inline Bytes textBody(std::string_view payload, std::string_view destination = "receiver-0") {
  return CastV2ChannelMessageCodec::encode(
      CastMessageRoute{CastEndpointID("sender-0"), CastEndpointID(std::string(destination)),
                       CastNamespace("urn:x-cast:com.google.cast.tp.heartbeat")},
      payload);
}

// The codec throws for a body too large for the four-byte length.
inline Bytes frameOf(const Bytes& body) { return CastV2FrameCodec::encodeFrameBody(body); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

}  // namespace beamwright::testing
