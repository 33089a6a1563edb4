#pragma once

// Pure parsing steps of SSDP/DIAL discovery: one search-reply datagram, the DIAL check,
// the device-description XML fetched from the reply's LOCATION, and the descriptor made
// from the two. No I/O and no state; every rejection is an absent result.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"

namespace beamwright {

namespace CastSSDPDiscoveryParser {

inline constexpr std::string_view dialSearchTarget = "urn:dial-multiscreen-org:service:dial:1";
inline constexpr std::int64_t defaultCastPort = 8009;

// A LOCATION value as the URL reader accepted it (absolute URL or relative reference).
struct LocationURL {
  std::string text;
  std::optional<std::string> host;   // absent for a relative reference; IPv6 without brackets
  std::optional<std::int64_t> port;  // only when written in the URL
  friend bool operator==(const LocationURL&, const LocationURL&) = default;

  static std::optional<LocationURL> parse(std::string_view text);
};

struct Response {
  LocationURL locationURL;
  std::optional<std::string> usn;
  std::optional<std::string> searchTarget;
  std::optional<double> cacheMaxAge;
  friend bool operator==(const Response&, const Response&) = default;
};

struct DIALDeviceDescription {
  std::optional<std::string> friendlyName;
  std::optional<std::string> modelName;
  std::optional<std::string> manufacturer;
  std::optional<std::string> udn;
  std::optional<boost::uuids::uuid> uuid;
  friend bool operator==(const DIALDeviceDescription&, const DIALDeviceDescription&) = default;
};

std::optional<Response> parseSearchResponse(std::string_view datagram);
bool isDialResponse(const Response& response);
std::optional<DIALDeviceDescription> parseDIALDeviceDescription(std::string_view document);
std::optional<CastDeviceDescriptor> makeDescriptor(const Response& response, const DIALDeviceDescription& description,
                                                   bool includeGroups);

// Exposed for tests.
std::optional<double> parseCacheMaxAge(const std::optional<std::string>& value);
std::optional<CastDeviceID> normalizeDeviceID(std::string_view udn);

}  // namespace CastSSDPDiscoveryParser

}  // namespace beamwright
