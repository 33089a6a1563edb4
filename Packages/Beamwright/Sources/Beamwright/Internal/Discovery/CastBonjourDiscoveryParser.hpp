#pragma once

// Turns one resolved `_googlecast._tcp` service instance (its name, where it resolved to
// and its TXT record) into a device descriptor. Pure functions: no I/O, no state, never
// fails; missing or unreadable TXT values fall back or leave fields absent.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"

namespace beamwright {

namespace CastBonjourDiscoveryParser {

struct ServiceIdentity {
  std::string name;
  std::string type;
  std::string domain;
  friend bool operator==(const ServiceIdentity&, const ServiceIdentity&) = default;
};

struct ResolvedEndpoint {
  std::string host;
  std::int64_t port = 0;
  friend bool operator==(const ResolvedEndpoint&, const ResolvedEndpoint&) = default;
};

using TxtRecord = std::map<std::string, std::string>;

CastDeviceDescriptor deviceDescriptor(const std::string& serviceName, const ResolvedEndpoint& endpoint,
                                      const TxtRecord& txt);

// Exposed for tests; the descriptor builder is the only caller.
bool isLikelyGroup(std::string_view friendlyName, const std::optional<std::string>& modelName);

}  // namespace CastBonjourDiscoveryParser

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastBonjourDiscoveryParser::ServiceIdentity> {
  std::size_t operator()(const beamwright::CastBonjourDiscoveryParser::ServiceIdentity& s) const noexcept {
    std::size_t h = std::hash<std::string>{}(s.name);
    h = h * 31 + std::hash<std::string>{}(s.type);
    return h * 31 + std::hash<std::string>{}(s.domain);
  }
};
