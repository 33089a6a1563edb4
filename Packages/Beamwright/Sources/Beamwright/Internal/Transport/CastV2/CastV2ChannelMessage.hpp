#pragma once
// CastV2ChannelMessage: one decoded channel message, its route (who sent it,
// to whom, on which namespace) and its payload, text or bytes. Plain value.

#include "Beamwright/Internal/Protocol/Models/Core/CastMessageRoute.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace beamwright {

struct CastV2ChannelPayload {
  // utf8: the JSON text of a STRING message; binary: the bytes of a BINARY one.
  std::variant<std::string, std::vector<std::uint8_t>> value;

  static CastV2ChannelPayload utf8(std::string text) { return {std::move(text)}; }
  static CastV2ChannelPayload binary(std::vector<std::uint8_t> bytes) { return {std::move(bytes)}; }

  bool isUTF8() const { return value.index() == 0; }
  const std::string& text() const { return std::get<0>(value); }
  const std::vector<std::uint8_t>& bytes() const { return std::get<1>(value); }

  friend bool operator==(const CastV2ChannelPayload&, const CastV2ChannelPayload&) = default;
};

struct CastV2ChannelMessage {
  CastMessageRoute route;
  CastV2ChannelPayload payload;

  friend bool operator==(const CastV2ChannelMessage&, const CastV2ChannelMessage&) = default;
};

}  // namespace beamwright
