// Feeds arbitrary bytes to the device-name folding behind case-insensitive name matches
// and the listing order. Nothing may crash; folded UTF-8 stays UTF-8, has no ASCII
// capitals, and folding it again changes nothing.

#include "Beamwright/Internal/Protocol/Codecs/UTF8Validation.hpp"
#include "Beamwright/Public/Discovery/CastDiscovery.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const auto folded = beamwright::discovery_names::folded(name);
  if (!beamwright::isValidUTF8(name)) {
    return 0;  // stray bytes pass through; only well-formed names have a folded form
  }
  if (!beamwright::isValidUTF8(folded) || beamwright::discovery_names::folded(folded) != folded) {
    std::abort();
  }
  for (const char c : folded) {
    if (c >= 'A' && c <= 'Z') {
      std::abort();
    }
  }
  return 0;
}
