/*
 * Makes, parses and formats 16-byte UUIDs. random() draws from a generator kept per thread and
 * seeded once by seededEngine, while random(engine) fills the bytes from 64-bit draws and then
 * forces the version and variant bits. parse accepts hex digits in either case, and string()
 * always writes upper case, so parsing a formatted UUID gives back the same bytes.
 */
#include "DriftdialCore/Support/Uuid.hpp"

#include <random>

namespace driftdial {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

// The array holds 624 words, two for each 64-bit word of state; the random_device is built even
// when nextWord supplies every word.
std::mt19937_64 Uuid::seededEngine(const std::function<std::uint32_t()>& nextWord) {
  std::random_device device;
  // As many 32-bit words as the generator has bits of state (312 x 64).
  std::array<std::uint32_t, std::mt19937_64::state_size * 2> words{};
  for (auto& word : words) word = nextWord ? nextWord() : static_cast<std::uint32_t>(device());
  std::seed_seq sequence(words.begin(), words.end());
  return std::mt19937_64(sequence);
}

Uuid Uuid::random() {
  thread_local std::mt19937_64 engine = seededEngine();
  return random(engine);
}

Uuid Uuid::random(std::mt19937_64& engine) {
  Uuid uuid;
  // Two 64-bit draws fill the 16 bytes, each spread low byte first; the version nibble and the
  // variant bits are overwritten afterwards.
  for (std::size_t i = 0; i < uuid.bytes.size(); i += 8) {
    std::uint64_t value = engine();
    for (std::size_t j = 0; j < 8; ++j) uuid.bytes[i + j] = static_cast<std::uint8_t>(value >> (8 * j));
  }
  uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
  uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // The fixed length and the four fixed hyphens leave exactly 32 hex digits, so byte never passes
  // 15 and text[i + 1] stays in range.
  if (text.size() != 36) return std::nullopt;
  Uuid uuid;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0 || isHyphenPosition(i + 1)) return std::nullopt;
    uuid.bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
    i += 2;
  }
  return uuid;
}

std::string Uuid::string() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A hyphen before bytes 4, 6, 8 and 10 gives the 8-4-4-4-12 digit groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace driftdial
