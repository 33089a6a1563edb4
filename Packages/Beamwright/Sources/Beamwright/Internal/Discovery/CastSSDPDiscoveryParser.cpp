/*
 * Turns one SSDP search reply and one DIAL device-description document into a Cast device
 * descriptor, with no I/O and no state kept between calls. parseSearchResponse checks the status
 * line, collects headers, requires a LOCATION that LocationURL::parse accepts and reads max-age
 * from Cache-Control. isDialResponse decides whether a reply is worth following.
 * parseDIALDeviceDescription runs expat over the fetched XML through a delegate that lives for one
 * call. makeDescriptor combines both results, taking the device ID from the UDN, then the UUID,
 * then the host and port, and every rejection comes back as an empty optional rather than an
 * exception.
 */
#include "Beamwright/Internal/Discovery/CastSSDPDiscoveryParser.hpp"

#include <expat.h>

#include <boost/url/parse.hpp>
#include <clocale>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "Beamwright/Internal/Discovery/DiscoveryText.hpp"
#include "Beamwright/Internal/Protocol/Codecs/UTF8Validation.hpp"
#include "Beamwright/Public/Core/UUIDText.hpp"

namespace beamwright::CastSSDPDiscoveryParser {

namespace text = discovery_text;

namespace {

// Trims the value and treats an all-whitespace one like a missing one, so makeDescriptor falls
// back (the friendly name to the host) instead of keeping blanks; " TV " gives "TV", and "  "
// gives nullopt.
std::optional<std::string> nonEmpty(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto trimmed = text::trimmed(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// strtod in the C locale, whatever the process locale is.
std::optional<double> parseCDouble(const std::string& rest) {
  // Leading whitespace is refused here because strtod would skip it. Together with the end check
  // below, only a value that is a number from its first to its last character is taken, so
  // "max-age= 60" and "max-age=60s" both give nullopt.
  if (rest.empty() || text::isSpace(rest.front())) return std::nullopt;
  // Created once, on first use, and shared by every later call; strtod_l with it always reads '.'
  // as the decimal point, so "1.5" parses even under a process locale that writes ','.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  double value = strtod_l(rest.c_str(), &end, cLocale);
  // end must sit exactly at the string's end; any trailing text makes the whole value unreadable.
  if (end != rest.c_str() + rest.size()) return std::nullopt;
  return value;
}

// Collects the four description fields from expat's callbacks; alive for one parse.
struct XMLDeviceDescriptionDelegate {
  // Text gathered since the last start or end tag; only the text just before an end tag counts as
  // that element's value.
  std::string currentText;
  std::optional<std::string> friendlyName;
  std::optional<std::string> modelName;
  std::optional<std::string> manufacturer;
  std::optional<std::string> udn;
  // Number of CDATA sections currently open; while it is above zero, character data is not
  // collected, so a value written only as CDATA is not taken.
  int cdataDepth = 0;

  static void onStart(void* self, const XML_Char*, const XML_Char**) {
    // Clearing on each start tag drops the text between a parent's start tag and its first child,
    // so only an element's own trailing text can become its value.
    static_cast<XMLDeviceDescriptionDelegate*>(self)->currentText.clear();
  }
  static void onCharacters(void* self, const XML_Char* data, int length) {
    auto* d = static_cast<XMLDeviceDescriptionDelegate*>(self);
    if (d->cdataDepth == 0) d->currentText.append(data, static_cast<std::size_t>(length));
  }
  static void onStartCdata(void* self) { ++static_cast<XMLDeviceDescriptionDelegate*>(self)->cdataDepth; }
  static void onEndCdata(void* self) { --static_cast<XMLDeviceDescriptionDelegate*>(self)->cdataDepth; }
  static void onEnd(void* self, const XML_Char* rawName) {
    auto* d = static_cast<XMLDeviceDescriptionDelegate*>(self);
    std::string name = text::lowercased(rawName);
    // Drops any namespace prefix and compares lowercased, so "dev:friendlyName", "friendlyName"
    // and "FRIENDLYNAME" all fill the same field.
    if (auto colon = name.rfind(':'); colon != std::string::npos) name.erase(0, colon + 1);
    auto value = text::trimmed(d->currentText);
    // Empty or whitespace-only elements leave the field untouched; a later non-empty element of
    // the same name overwrites an earlier one, so the last in document order wins.
    if (!value.empty()) {
      if (name == "friendlyname")
        d->friendlyName = std::string(value);
      else if (name == "modelname")
        d->modelName = std::string(value);
      else if (name == "manufacturer")
        d->manufacturer = std::string(value);
      else if (name == "udn")
        d->udn = std::string(value);
    }
    // Cleared so the parent's end tag does not take the child's text as its own.
    d->currentText.clear();
  }
};

}  // namespace

// Returns nullopt for empty input or text that is neither a URI nor a relative reference;
// otherwise keeps the original text and adds host and port only where the URL has them.
std::optional<LocationURL> LocationURL::parse(std::string_view value) {
  if (value.empty()) return std::nullopt;
  auto parsed = boost::urls::parse_uri_reference(value);
  if (!parsed) return std::nullopt;
  LocationURL url{std::string(value), std::nullopt, std::nullopt};
  // One host form with DNS-SD, so the device table merges the two by host: an IPv6
  // literal loses its brackets and takes its canonical text ("[0:0::1]" is "::1").
  if (parsed->has_authority() && !parsed->host().empty()) {
    url.host = parsed->host_type() == boost::urls::host_type::ipv6 ? parsed->host_ipv6_address().to_string()
                                                                   : std::string(parsed->host());
  }
  if (parsed->has_port() && !parsed->port().empty()) {
    // The grammar allows any digit run; a port beyond 16 bits is refused.
    std::int64_t port = 0;
    // The URI grammar leaves only digits here. The check inside the loop stops before the value
    // can overflow: "70000" is refused once the running total passes 65535, while "08009" reads as
    // 8009.
    for (char c : parsed->port()) {
      port = port * 10 + (c - '0');
      if (port > 65535) return std::nullopt;
    }
    url.port = port;
  }
  return url;
}

std::optional<Response> parseSearchResponse(std::string_view datagram) {
  // Invalid UTF-8 anywhere rejects the whole datagram.
  if (!isValidUTF8(datagram)) return std::nullopt;
  std::string normalized;
  normalized.reserve(datagram.size());
  // Each CRLF becomes LF; a lone CR stays in place and is later removed only where it ends a
  // header name or value.
  for (std::size_t i = 0; i < datagram.size(); ++i) {
    if (datagram[i] == '\r' && i + 1 < datagram.size() && datagram[i + 1] == '\n') continue;
    normalized += datagram[i];
  }
  std::vector<std::string_view> lines;
  std::string_view rest = normalized;
  // Splits on LF and keeps the last piece even when empty, so lines always has at least one entry;
  // an empty datagram becomes one empty status line and fails the check below.
  for (;;) {
    auto lf = rest.find('\n');
    lines.push_back(rest.substr(0, lf));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  std::string status = text::uppercased(lines.front());
  // Compared uppercased, so "http/1.1 200 ok" is accepted; only a 200 status under HTTP/1.1 or
  // HTTP/1.0 passes.
  if (!text::startsWith(status, "HTTP/1.1 200") && !text::startsWith(status, "HTTP/1.0 200")) return std::nullopt;

  std::map<std::string, std::string> headers;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    headers[text::lowercased(text::trimmed(lines[i].substr(0, colon)))] =
        std::string(text::trimmed(lines[i].substr(colon + 1)));
  }
  auto header = [&](const char* name) -> std::optional<std::string> {
    auto it = headers.find(name);
    return it == headers.end() ? std::nullopt : std::optional(it->second);
  };
  auto location = header("location");
  // A reply without a LOCATION, or with one the URL reader refuses, is dropped as a whole; USN, ST
  // and max-age may each be missing.
  if (!location) return std::nullopt;
  auto url = LocationURL::parse(*location);
  if (!url) return std::nullopt;
  return Response{std::move(*url), header("usn"), header("st"), parseCacheMaxAge(header("cache-control"))};
}

// Scans comma-separated directives and returns the first max-age whose number parses; "no-cache,
// MAX-AGE=1800" gives 1800. An unreadable max-age is skipped and later ones are still tried.
std::optional<double> parseCacheMaxAge(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view rest = *value;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto piece = text::trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (!text::startsWith(text::lowercased(piece), "max-age=")) continue;
    // substr(8) skips the eight characters of "max-age=".
    if (auto number = parseCDouble(std::string(piece.substr(8)))) return number;
  }
  return std::nullopt;
}

bool isDialResponse(const Response& response) {
  // An ST equal to the DIAL service type matches in any case; otherwise the USN needs only to
  // contain it, as in "uuid:abc::urn:dial-multiscreen-org:service:dial:1".
  if (response.searchTarget && text::lowercased(*response.searchTarget) == dialSearchTarget) return true;
  return response.usn && text::lowercased(*response.usn).find(dialSearchTarget) != std::string::npos;
}

std::optional<DIALDeviceDescription> parseDIALDeviceDescription(std::string_view document) {
  // Lives on this stack frame for the whole parse; expat gets its address as user data, and the
  // unique_ptr frees the parser on every return path.
  XMLDeviceDescriptionDelegate delegate;
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                       &XML_ParserFree);
  // XML_ParserCreate returns null when it cannot allocate a parser.
  if (!parser) return std::nullopt;
  XML_SetUserData(parser.get(), &delegate);
  XML_SetElementHandler(parser.get(), &XMLDeviceDescriptionDelegate::onStart, &XMLDeviceDescriptionDelegate::onEnd);
  XML_SetCharacterDataHandler(parser.get(), &XMLDeviceDescriptionDelegate::onCharacters);
  XML_SetCdataSectionHandler(parser.get(), &XMLDeviceDescriptionDelegate::onStartCdata,
                             &XMLDeviceDescriptionDelegate::onEndCdata);
  // XML_Parse takes the length as an int, so larger documents are refused before the cast.
  if (document.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  // The whole document is passed as one final chunk; any parse error discards everything
  // collected.
  if (XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) != XML_STATUS_OK) {
    return std::nullopt;
  }
  DIALDeviceDescription description{delegate.friendlyName, delegate.modelName, delegate.manufacturer, delegate.udn,
                                    std::nullopt};
  if (description.udn) {
    std::string_view rest = *description.udn;
    // A "uuid:" prefix in any case is removed before the UUID is read; if parseUUID rejects the
    // rest, uuid stays empty while udn keeps the raw text.
    if (text::startsWith(text::lowercased(rest.substr(0, 5)), "uuid:")) rest.remove_prefix(5);
    description.uuid = parseUUID(rest);
  }
  return description;
}

// "  UUID:ABCD-12 " becomes "abcd-12": trimmed, the prefix dropped in any case, the rest
// lowercased. Only an empty or all-whitespace UDN gives nullopt.
std::optional<CastDeviceID> normalizeDeviceID(std::string_view udn) {
  auto trimmed = text::trimmed(udn);
  if (trimmed.empty()) return std::nullopt;
  if (text::startsWith(text::lowercased(trimmed.substr(0, 5)), "uuid:")) trimmed.remove_prefix(5);
  return CastDeviceID(text::lowercased(trimmed));
}

std::optional<CastDeviceDescriptor> makeDescriptor(const Response& response, const DIALDeviceDescription& description,
                                                   bool includeGroups) {
  const LocationURL& location = response.locationURL;
  // A relative LOCATION has no host, so its full text stands in as the host.
  std::string host = location.host.value_or(location.text);
  // Without a port in the URL the default Cast port 8009 is used.
  std::int64_t port = location.port.value_or(defaultCastPort);
  std::string friendlyName = nonEmpty(description.friendlyName).value_or(host);
  auto modelName = nonEmpty(description.modelName);
  auto manufacturer = nonEmpty(description.manufacturer);

  std::optional<CastDeviceID> id;
  // ID order: the normalized UDN, then the parsed UUID lowercased, then an ID built from host and
  // port.
  if (description.udn) id = normalizeDeviceID(*description.udn);
  if (!id && description.uuid) id = CastDeviceID(text::lowercased(uuidString(*description.uuid)));
  if (!id) {
    const bool ipv6 = host.find(':') != std::string::npos;
    id = CastDeviceID("ssdp:" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port));
  }

  std::set<CastDeviceCapability> capabilities;
  if (modelName) {
    std::string model = text::lowercased(*modelName);
    // Capabilities come only from the model name, matched as lowercase substrings; a model named
    // "Living Room Speaker" gains audio.
    if (model.find("audio") != std::string::npos || model.find("speaker") != std::string::npos) {
      capabilities.insert(CastDeviceCapability::audio);
    }
    if (model.find("cast group") != std::string::npos || model.find("group") != std::string::npos) {
      capabilities.insert(CastDeviceCapability::group);
      capabilities.insert(CastDeviceCapability::multizone);
    }
  }
  // Everything that is not a group counts as video, audio devices included; a group gets group and
  // multizone but not video.
  if (!capabilities.contains(CastDeviceCapability::group)) capabilities.insert(CastDeviceCapability::video);
  // Groups are filtered only after their capabilities are known, so callers pass just the
  // configuration flag.
  if (!includeGroups && capabilities.contains(CastDeviceCapability::group)) return std::nullopt;

  return CastDeviceDescriptor{std::move(*id),       std::move(friendlyName), std::move(host),  port,
                              std::move(modelName), std::move(manufacturer), description.uuid, std::move(capabilities)};
}

}  // namespace beamwright::CastSSDPDiscoveryParser
