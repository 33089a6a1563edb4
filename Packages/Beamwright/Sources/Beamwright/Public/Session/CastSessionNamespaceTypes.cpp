#include "Beamwright/Public/Session/CastSessionNamespaceTypes.hpp"

#include "Beamwright/Public/Core/CastError.hpp"

#include <boost/uuid/uuid_hash.hpp>

namespace beamwright {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(const std::vector<std::uint8_t>& bytes) noexcept {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::uint8_t lead = bytes[i];
    std::size_t length = 0;
    std::uint32_t low = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, low = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, low = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, low = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const std::uint8_t next = bytes[i + k];
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::string CastSessionTypes::NamespaceEvent::payloadTextForDecoding() const {
  if (const auto* text = payload.text()) return *text;
  const auto& bytes = *payload.bytes();
  if (!isValidUTF8(bytes)) {
    throw CastError::unsupportedFeature("Cannot decode non-UTF8 binary namespace payload as JSON");
  }
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace beamwright

std::size_t std::hash<beamwright::CastSessionTypes::NamespaceHandlerToken>::operator()(
    const beamwright::CastSessionTypes::NamespaceHandlerToken& token) const noexcept {
  return boost::hash<boost::uuids::uuid>{}(token.rawValue);
}

std::size_t std::hash<beamwright::CastSessionTypes::ControllerToken>::operator()(
    const beamwright::CastSessionTypes::ControllerToken& token) const noexcept {
  return boost::hash<boost::uuids::uuid>{}(token.rawValue);
}
