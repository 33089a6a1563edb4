/*
 * Maps a resolved Cast service's TXT keys onto a CastDeviceDescriptor. "id" gives the device ID
 * and UUID, "fn" the friendly name, "md" the model, "manufacturer" (or else "mf") the
 * manufacturer, and "ca" a capability bit mask. A missing key falls back to the service name or
 * leaves an optional field empty, and an unreadable "ca" is ignored. A name or model containing
 * "group" adds group capabilities on top of the mask.
 */
#include "Beamwright/Internal/Discovery/CastBonjourDiscoveryParser.hpp"

#include <charconv>
#include <optional>

#include "Beamwright/Internal/Discovery/DiscoveryText.hpp"
#include "Beamwright/Public/Core/UUIDText.hpp"

namespace beamwright::CastBonjourDiscoveryParser {

namespace {

const std::string* find(const TxtRecord& txt, const char* key) {
  auto it = txt.find(key);
  // A pointer lets callers tell a missing key (null) from a key with an empty value.
  return it == txt.end() ? nullptr : &it->second;
}

// "ca" is a signed decimal: optional sign, digits, nothing else; anything else is ignored.
std::optional<std::int64_t> parseCapabilityMask(const std::string& text) {
  // Examples: "+5" gives 5 and "-1" gives -1. "5x", "-" and "" give nullopt, and so does
  // "9223372036854775808", which from_chars rejects as out of range.
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse with the sign attached so INT64_MIN is accepted and one past it is not.
  std::string signedText = negative ? "-" + std::string(digits) : std::string(digits);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  if (ec != std::errc{} || end != signedText.data() + signedText.size()) return std::nullopt;
  return value;
}

std::set<CastDeviceCapability> parseCapabilities(const TxtRecord& txt, std::string_view friendlyName,
                                                 const std::optional<std::string>& modelName) {
  std::set<CastDeviceCapability> capabilities;
  if (const std::string* ca = find(txt, "ca"); ca && !ca->empty()) {
    if (auto mask = parseCapabilityMask(*ca)) {
      // Example: "ca" = "4101" is 0x1005; bits 0x01 and 0x04 are set, giving video and audio but
      // not multizone.
      auto bits = static_cast<std::uint64_t>(*mask);  // two's complement: -1 sets every bit
      if (bits & 0x01) capabilities.insert(CastDeviceCapability::video);
      if (bits & 0x04) capabilities.insert(CastDeviceCapability::audio);
      if (bits & 0x20) capabilities.insert(CastDeviceCapability::multizone);
    }
  }
  // A name match adds group, audio and multizone whatever the mask says.
  if (isLikelyGroup(friendlyName, modelName)) {
    capabilities.insert(CastDeviceCapability::group);
    capabilities.insert(CastDeviceCapability::audio);
    capabilities.insert(CastDeviceCapability::multizone);
  }
  return capabilities;
}

std::string normalizedHost(const std::string& host) {
  // Drops one trailing dot of a fully qualified name: "tv.local." becomes "tv.local".
  if (!host.empty() && host.back() == '.') return host.substr(0, host.size() - 1);
  return host;
}

}  // namespace

bool isLikelyGroup(std::string_view friendlyName, const std::optional<std::string>& modelName) {
  std::string joined(friendlyName);
  // The space keeps the end of the name and the start of the model from forming "group" across the
  // join (e.g. "Gro" + "up").
  joined += ' ';
  joined += modelName.value_or("");
  // Case-insensitive substring test: friendly name "Den" with model "Speaker GROUP" gives true.
  return discovery_text::lowercased(joined).find("group") != std::string::npos;
}

CastDeviceDescriptor deviceDescriptor(const std::string& serviceName, const ResolvedEndpoint& endpoint,
                                      const TxtRecord& txt) {
  const std::string* id = find(txt, "id");
  const std::string* fn = find(txt, "fn");
  const std::string* md = find(txt, "md");
  const std::string* manufacturerValue = find(txt, "manufacturer");
  if (!manufacturerValue) manufacturerValue = find(txt, "mf");

  std::string friendlyName = fn ? *fn : serviceName;
  std::optional<std::string> modelName = md ? std::optional(*md) : std::nullopt;
  std::optional<std::string> manufacturer = manufacturerValue ? std::optional(*manufacturerValue) : std::nullopt;
  std::optional<boost::uuids::uuid> uuid;
  // A missing or empty "id" leaves uuid empty without calling parseUUID.
  if (id && !id->empty()) uuid = parseUUID(*id);
  // Must run before the move into the descriptor below, because it reads friendlyName and
  // modelName.
  auto capabilities = parseCapabilities(txt, friendlyName, modelName);

  // The device ID is the "id" value when that key exists, otherwise the service name.
  return CastDeviceDescriptor{CastDeviceID(id ? *id : serviceName),
                              std::move(friendlyName),
                              normalizedHost(endpoint.host),
                              endpoint.port,
                              std::move(modelName),
                              std::move(manufacturer),
                              uuid,
                              std::move(capabilities)};
}

}  // namespace beamwright::CastBonjourDiscoveryParser
