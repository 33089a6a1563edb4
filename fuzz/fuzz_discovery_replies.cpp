// Discovery readers (SSDP search reply, DIAL device description, DNS-SD TXT
// record): any input is refused or read without a crash. The first byte picks
// the reader; the rest is the input. Invariant: a port read from the input
// fits 16 bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Beamwright/Internal/Discovery/CastBonjourDiscoveryParser.hpp"
#include "Beamwright/Internal/Discovery/CastSSDPDiscoveryParser.hpp"

namespace {

namespace ssdp = beamwright::CastSSDPDiscoveryParser;
namespace bonjour = beamwright::CastBonjourDiscoveryParser;

void check(const beamwright::CastDeviceDescriptor& device) {
  if (device.port < 0 || device.port > 65535) std::abort();
}

// "key=value" lines, as a TXT record arrives from Avahi.
bonjour::TxtRecord txtRecord(std::string_view text) {
  bonjour::TxtRecord txt;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    const auto equals = line.find('=');
    txt[std::string(line.substr(0, equals))] =
        equals == std::string_view::npos ? std::string() : std::string(line.substr(equals + 1));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return txt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto response = ssdp::parseSearchResponse(input);
      if (!response) break;
      if (response->locationURL.port && (*response->locationURL.port < 0 || *response->locationURL.port > 65535)) {
        std::abort();
      }
      (void)ssdp::isDialResponse(*response);
      if (auto device = ssdp::makeDescriptor(*response, {}, true)) check(*device);
      break;
    }
    case 1: {
      auto description = ssdp::parseDIALDeviceDescription(input);
      if (!description) break;
      const ssdp::Response response{*ssdp::LocationURL::parse("http://127.0.0.1:8008/dd.xml"), std::nullopt,
                                    std::nullopt, std::nullopt};
      if (auto device = ssdp::makeDescriptor(response, *description, true)) check(*device);
      break;
    }
    case 2:
      check(bonjour::deviceDescriptor("Chromecast-fuzz", {"127.0.0.1", 8009}, txtRecord(input)));
      break;
  }
  return 0;
}
