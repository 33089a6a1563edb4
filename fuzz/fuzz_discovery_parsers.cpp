// Feeds arbitrary bytes to the discovery parsers: the DNS-SD TXT record (in its wire form,
// length-prefixed strings), the SSDP search reply and the DIAL device description. The
// first byte picks the parser. Nothing may crash or hang, and a reply's max-age, whatever
// its form, must give a usable expiry.

#include "Beamwright/Internal/Discovery/CastBonjourDiscoveryParser.hpp"
#include "Beamwright/Internal/Discovery/CastSSDPDiscoveryParser.hpp"
#include "Beamwright/Internal/Discovery/SSDPCastDiscoveryBrowser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace beamwright;

void fuzzTxtRecord(std::string_view bytes) {
  CastBonjourDiscoveryParser::TxtRecord txt;
  while (!bytes.empty()) {
    const auto length = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    const auto item = bytes.substr(0, length);
    bytes.remove_prefix(item.size());
    const auto equals = item.find('=');
    txt.emplace(std::string(item.substr(0, equals)),
                equals == std::string_view::npos ? std::string() : std::string(item.substr(equals + 1)));
  }
  const auto device = CastBonjourDiscoveryParser::deviceDescriptor("Fuzzed._googlecast._tcp", {"10.0.0.2.", 8009}, txt);
  if (device.host != "10.0.0.2" || device.port != 8009) {
    std::abort();
  }
}

void fuzzSearchReply(std::string_view bytes) {
  const auto response = CastSSDPDiscoveryParser::parseSearchResponse(bytes);
  if (!response) {
    return;
  }
  CastSSDPDiscoveryParser::isDialResponse(*response);
  const auto now = std::chrono::steady_clock::now();
  const auto expiry = SSDPCastDiscoveryBrowser::KnownLocationRegistry::expiryFor(response->cacheMaxAge, now);
  if (expiry && *expiry < now) {
    std::abort();  // an expiry never lies in the past of the reply
  }
  CastSSDPDiscoveryParser::makeDescriptor(*response, {}, true);
}

void fuzzDescription(std::string_view bytes) {
  const auto description = CastSSDPDiscoveryParser::parseDIALDeviceDescription(bytes);
  if (!description) {
    return;
  }
  const auto response = CastSSDPDiscoveryParser::parseSearchResponse(
      "HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.2:8008/dd.xml\r\nST: "
      "urn:dial-multiscreen-org:service:dial:1\r\n\r\n");
  const auto device = CastSSDPDiscoveryParser::makeDescriptor(*response, *description, true);
  if (!device || device->host != "10.0.0.2" || device->port != 8008) {
    std::abort();
  }
  CastSSDPDiscoveryParser::makeDescriptor(*response, *description, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      fuzzTxtRecord(bytes);
      break;
    case 1:
      fuzzSearchReply(bytes);
      break;
    default:
      fuzzDescription(bytes);
      break;
  }
  return 0;
}
