/*
 * Converts UUIDs to and from the 36-character dashed text form, one hex digit pair per byte, with
 * dashes at fixed offsets.
 */
#include "Beamwright/Public/Core/UUIDText.hpp"

namespace beamwright {
namespace {

// Returns -1 for any character that is not a hex digit, and the caller rejects the text on a
// negative result.
int hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Offsets of the four dashes in the 8-4-4-4-12 layout.
constexpr bool isDashPosition(std::size_t i) noexcept { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::optional<boost::uuids::uuid> parseUUID(std::string_view text) noexcept {
  // With exactly 36 characters, the 32 hex digits fill all 16 bytes and text[i + 1] stays in
  // range.
  if (text.size() != 36) return std::nullopt;
  boost::uuids::uuid uuid{};
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (isDashPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0 || isDashPosition(i + 1)) return std::nullopt;
    // The first digit of each pair is the high nibble: "3F" becomes 0x3F.
    uuid.data[byte++] = static_cast<std::uint8_t>(high << 4 | low);
    i += 2;
  }
  return uuid;
}

std::string uuidString(const boost::uuids::uuid& uuid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // A dash before bytes 4, 6, 8 and 10 lands it at text offsets 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[uuid.data[i] >> 4];
    text += kHex[uuid.data[i] & 0x0F];
  }
  return text;
}

}  // namespace beamwright
