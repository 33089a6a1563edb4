// Feeds arbitrary TXT items (length-prefixed, as in the record's wire form) to the
// conversion of a resolved service's TXT list. Nothing may crash; every key is text
// without '=' or NUL, the first of repeated keys wins, and the record becomes a
// descriptor at the resolved endpoint.

#include "Beamwright/Internal/Discovery/AvahiBrowseSession.hpp"
#include "Beamwright/Internal/Discovery/CastBonjourDiscoveryParser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> items;
  while (!bytes.empty()) {
    const auto length = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    items.push_back(bytes.substr(0, length));
    bytes.remove_prefix(items.back().size());
  }
  const auto txt = beamwright::AvahiBrowseSession::txtRecord(items);
  for (const auto& [key, value] : txt) {
    if (key.find('=') != std::string::npos || key.find('\0') != std::string::npos) {
      std::abort();
    }
  }
  if (!items.empty()) {
    const auto first = items.front();
    const auto key = first.substr(0, first.find('=')).substr(0, first.find('\0'));
    const auto value =
        first.find('=') == std::string_view::npos ? std::string_view() : first.substr(first.find('=') + 1);
    const auto entry = txt.find(std::string(key));
    if (entry == txt.end() || entry->second != value) {
      std::abort();  // the first item's key keeps the first item's value
    }
  }
  const auto device = beamwright::CastBonjourDiscoveryParser::deviceDescriptor("Fuzzed", {"10.0.0.2", 8009}, txt);
  if (device.host != "10.0.0.2" || device.port != 8009) {
    std::abort();
  }
  return 0;
}
