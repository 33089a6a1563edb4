/*
 * Checks the SSDP parser's free functions on literal input: reading an M-SEARCH reply (status
 * line, header lookup, LOCATION host and port, cache max-age), recognising DIAL replies, reading
 * device description XML, normalising device ids, and building a descriptor with default id, name,
 * port and capabilities. No socket or executor is used. Tests feed strings or hand-built Response
 * and DIALDeviceDescription values and compare the results.
 */
#include <gtest/gtest.h>

#include "Beamwright/Internal/Discovery/CastSSDPDiscoveryParser.hpp"
#include "Beamwright/Public/Core/UUIDText.hpp"

#include <cmath>

namespace beamwright {
namespace {

namespace P = CastSSDPDiscoveryParser;
using Cap = CastDeviceCapability;

// Lines are joined by eol, including the final blank one, so the CRLF and LF forms carry identical
// content.
std::string reply(const std::string& eol) {
  return "HTTP/1.1 200 OK" + eol + "LOCATION: http://192.168.1.30:8008/ssdp/device-desc.xml" + eol +
         "ST: urn:dial-multiscreen-org:service:dial:1" + eol +
         "USN: uuid:abc::urn:dial-multiscreen-org:service:dial:1" + eol + "CACHE-CONTROL: max-age=1800" + eol + eol;
}

TEST(CastSSDPDiscoveryParser, readsAReplyWithEitherLineEnding) {
  for (const char* eol : {"\r\n", "\n"}) {
    auto r = P::parseSearchResponse(reply(eol));
    ASSERT_TRUE(r) << "eol " << (eol[0] == '\r' ? "crlf" : "lf");
    EXPECT_EQ(r->locationURL.text, "http://192.168.1.30:8008/ssdp/device-desc.xml");
    EXPECT_EQ(r->locationURL.host, std::optional<std::string>("192.168.1.30"));
    EXPECT_EQ(r->locationURL.port, std::optional<std::int64_t>(8008));
    EXPECT_EQ(r->searchTarget, std::optional<std::string>("urn:dial-multiscreen-org:service:dial:1"));
    EXPECT_EQ(r->usn, std::optional<std::string>("uuid:abc::urn:dial-multiscreen-org:service:dial:1"));
    // max-age=1800 comes back as the double 1800, and an ST equal to the DIAL urn is enough for
    // isDialResponse.
    EXPECT_EQ(r->cacheMaxAge, std::optional<double>(1800));
    EXPECT_TRUE(P::isDialResponse(*r));
  }
}

TEST(CastSSDPDiscoveryParser, statusLineTable) {
  struct Case {
    std::string statusLine;
    bool accepted;
  };
  // A status line is accepted only as an HTTP/1.0 or 1.1 reply with code 200 at the very start, in
  // any letter case. HTTP/2, request lines, a leading space and an empty line are refused.
  const Case cases[] = {
      {"HTTP/1.1 200 OK", true},         {"http/1.1 200 ok", true},   {"HTTP/1.0 200 OK", true},
      {"HTTP/1.1 404 Not Found", false}, {"HTTP/2 200", false},       {"M-SEARCH * HTTP/1.1", false},
      {"NOTIFY * HTTP/1.1", false},      {" HTTP/1.1 200 OK", false}, {"", false},
  };
  for (const auto& c : cases) {
    // Every case gets a valid LOCATION, so only the status line decides.
    auto r = P::parseSearchResponse(c.statusLine + "\r\nLOCATION: http://h/d.xml\r\n\r\n");
    EXPECT_EQ(r.has_value(), c.accepted) << '"' << c.statusLine << '"';
  }
  // A leading blank line moves the status line to second place and the reply is refused. A 0xff
  // byte inside LOCATION also refuses the whole reply.
  EXPECT_FALSE(P::parseSearchResponse("\r\nHTTP/1.1 200 OK\r\nLOCATION: http://h/\r\n"));
  EXPECT_FALSE(P::parseSearchResponse(std::string("HTTP/1.1 200 OK\r\nLOCATION: http://h/\xff\r\n")));
}

TEST(CastSSDPDiscoveryParser, headerNamesIgnoreCaseAndSpacesAndLaterWins) {
  // Header names match ignoring case and spaces before the colon.
  for (const char* name : {"Location", "location", "LOCATION", "Location "}) {
    auto r = P::parseSearchResponse(std::string("HTTP/1.1 200 OK\nSERVER: x\n") + name + ": http://h:1/a:b\n");
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->locationURL.text, "http://h:1/a:b");
  }
  // When LOCATION is given twice, the later one is used: host b.
  auto twice = P::parseSearchResponse("HTTP/1.1 200 OK\nLOCATION: http://a/\nLOCATION: http://b/\n");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->locationURL.host, std::optional<std::string>("b"));
  // A missing, unparsable or empty LOCATION refuses the reply, while a relative path is kept with
  // no host.
  EXPECT_FALSE(P::parseSearchResponse("HTTP/1.1 200 OK\nST: x\n"));
  EXPECT_FALSE(P::parseSearchResponse("HTTP/1.1 200 OK\nLOCATION: not a url\n"));
  EXPECT_FALSE(P::parseSearchResponse("HTTP/1.1 200 OK\nLOCATION:\n"));
  auto relative = P::parseSearchResponse("HTTP/1.1 200 OK\nLOCATION: /desc.xml\n");
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->locationURL.host);
}

TEST(CastSSDPDiscoveryParser, cacheMaxAgeTable) {
  struct Case {
    std::optional<std::string> value;
    std::optional<double> expected;
  };
  // The value must follow '=' at once and fill the directive, and the name ignores case. An
  // unreadable max-age gives way to a later one. Numbers are read as floating values, so 1e3 gives
  // 1000, -5 stays negative and 0x10 gives 16.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"no-cache, max-age=60", 60},
      {"MAX-AGE=30", 30},
      {"max-age = 60", std::nullopt},
      {"max-age=60s", std::nullopt},
      {"max-age=abc, max-age=30", 30},
      {"max-age=1e3", 1000},
      {"max-age=-5", -5},
      {"max-age=0x10", 16},
      {"max-age= 7", std::nullopt},
      {",,", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(P::parseCacheMaxAge(c.value), c.expected) << c.value.value_or("<absent>");
  }
  // Non-finite forms are read as written; the browser keeps them out of its timers.
  EXPECT_TRUE(std::isinf(*P::parseCacheMaxAge(std::string("max-age=inf"))));
  EXPECT_TRUE(std::isnan(*P::parseCacheMaxAge(std::string("max-age=nan"))));
}

TEST(CastSSDPDiscoveryParser, dialRecognition) {
  // Response takes LOCATION, USN, ST, max-age in that order, so the lambda places usn before st.
  auto response = [](std::optional<std::string> st, std::optional<std::string> usn) {
    return P::Response{*P::LocationURL::parse("http://h/"), std::move(usn), std::move(st), std::nullopt};
  };
  // ST matches the DIAL urn ignoring case. Failing that, a USN containing the urn counts even with
  // a rootdevice ST. With neither, the reply is not DIAL.
  EXPECT_TRUE(P::isDialResponse(response("URN:DIAL-MULTISCREEN-ORG:SERVICE:DIAL:1", std::nullopt)));
  EXPECT_TRUE(P::isDialResponse(response("upnp:rootdevice", "uuid:x::URN:dial-multiscreen-org:service:dial:1")));
  EXPECT_FALSE(P::isDialResponse(response("upnp:rootdevice", "uuid:x")));
  EXPECT_FALSE(P::isDialResponse(response(std::nullopt, std::nullopt)));
}

TEST(CastSSDPDiscoveryParser, deviceDescriptionFields) {
  // Element names match ignoring namespace prefix and case, and the last friendlyName wins even
  // when nested. A whitespace-only modelName is absent, and UDN is trimmed and also parsed into
  // uuid.
  auto d = P::parseDIALDeviceDescription(R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0" xmlns:u="urn:x">
  <device>
    <u:FRIENDLYNAME>Living Room</u:FRIENDLYNAME>
    <modelName>   </modelName>
    <manufacturer>Google Inc.</manufacturer>
    <UDN>  uuid:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0  </UDN>
    <nested><friendlyName>Later Name</friendlyName></nested>
  </device>
</root>)");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->friendlyName, std::optional<std::string>("Later Name"));
  EXPECT_FALSE(d->modelName);
  EXPECT_EQ(d->manufacturer, std::optional<std::string>("Google Inc."));
  EXPECT_EQ(d->udn, std::optional<std::string>("uuid:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
  EXPECT_TRUE(d->uuid);

  // Mismatched tags or empty input fail the parse. CDATA is not read as element text, so
  // friendlyName stays absent.
  EXPECT_FALSE(P::parseDIALDeviceDescription("<root><friendlyName>x</root>"));
  EXPECT_FALSE(P::parseDIALDeviceDescription(""));
  auto cdata = P::parseDIALDeviceDescription("<r><friendlyName><![CDATA[hidden]]></friendlyName></r>");
  ASSERT_TRUE(cdata);
  EXPECT_FALSE(cdata->friendlyName);
}

TEST(CastSSDPDiscoveryParser, deviceIdRules) {
  // The input is trimmed, a uuid: prefix is removed in any case, and the rest is lowercased. A
  // bare uuid: gives an empty id, and blank input gives none.
  EXPECT_EQ(P::normalizeDeviceID("  uuid:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0 "),
            CastDeviceID("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
  EXPECT_EQ(P::normalizeDeviceID("uuid:"), CastDeviceID(""));
  EXPECT_EQ(P::normalizeDeviceID("   "), std::nullopt);
  EXPECT_EQ(P::normalizeDeviceID("UUID:Abc"), CastDeviceID("abc"));
}

// The parse result is dereferenced, so url must parse.
P::Response locationOnly(const char* url) {
  return P::Response{*P::LocationURL::parse(url), std::nullopt, std::nullopt, std::nullopt};
}

TEST(CastSSDPDiscoveryParser, descriptorDefaultsToHostAndCastPort) {
  // With an empty description, the id is ssdp:host:8009 and the name is the host. The port is 8009
  // because LOCATION has none, and the capability is video only.
  auto d = P::makeDescriptor(locationOnly("http://10.0.0.5/desc.xml"), P::DIALDeviceDescription{}, true);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->id, CastDeviceID("ssdp:10.0.0.5:8009"));
  EXPECT_EQ(d->friendlyName, "10.0.0.5");
  EXPECT_EQ(d->host, "10.0.0.5");
  EXPECT_EQ(d->port, 8009);
  EXPECT_EQ(d->capabilities, std::set<Cap>{Cap::video});

  // A blank UDN is passed over and the uuid supplies the lowercased id. LOCATION's port 8008
  // replaces the default 8009.
  P::DIALDeviceDescription blankUdn;
  blankUdn.udn = "  ";
  blankUdn.uuid = parseUUID("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  auto fromUuid = P::makeDescriptor(locationOnly("http://10.0.0.5:8008/d"), blankUdn, true);
  ASSERT_TRUE(fromUuid);
  EXPECT_EQ(fromUuid->id, CastDeviceID("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
  EXPECT_EQ(fromUuid->port, 8008);
}

// DNS-SD reports IPv6 hosts bare and canonical; LOCATION hosts must match that form or
// the device table cannot merge the two reports.
TEST(CastSSDPDiscoveryParser, ipv6LocationHostsAreBareAndCanonical) {
  // IPv6 hosts lose their brackets and come back compressed and lowercase. IPv4 addresses and
  // names pass unchanged, case included.
  const std::pair<const char*, const char*> cases[] = {
      {"http://[::1]:8008/dd.xml", "::1"},
      {"http://[0:0:0:0:0:0:0:1]/dd.xml", "::1"},
      {"http://[FE80::A:1]/", "fe80::a:1"},
      {"http://10.0.0.5/", "10.0.0.5"},
      {"http://Living-Room.local/", "Living-Room.local"},
  };
  for (const auto& [url, host] : cases) {
    auto location = P::LocationURL::parse(url);
    ASSERT_TRUE(location) << url;
    EXPECT_EQ(location->host, std::optional<std::string>(host)) << url;
  }
  // The host stays bare, but the id brackets it again: ssdp:[::1]:8009.
  auto d = P::makeDescriptor(locationOnly("http://[::1]/dd.xml"), P::DIALDeviceDescription{}, true);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->host, "::1");
  EXPECT_EQ(d->id, CastDeviceID("ssdp:[::1]:8009"));
}

TEST(CastSSDPDiscoveryParser, capabilitiesByModelName) {
  struct Case {
    const char* model;
    std::set<Cap> expected;
  };
  // Speaker Group gives audio, group and multizone, and Cast Group gives group and multizone.
  // Smart Speaker and Chromecast Audio give audio with video, and plain Chromecast gives video
  // alone.
  const Case cases[] = {
      {"Google Speaker Group", {Cap::audio, Cap::group, Cap::multizone}},
      {"Smart Speaker", {Cap::audio, Cap::video}},
      {"Cast Group", {Cap::group, Cap::multizone}},
      {"Chromecast Audio", {Cap::audio, Cap::video}},
      {"Chromecast", {Cap::video}},
  };
  for (const auto& c : cases) {
    P::DIALDeviceDescription description;
    description.modelName = c.model;
    auto d = P::makeDescriptor(locationOnly("http://h:1/"), description, true);
    ASSERT_TRUE(d) << c.model;
    EXPECT_EQ(d->capabilities, c.expected) << c.model;
  }
  P::DIALDeviceDescription group;
  group.modelName = "Cast Group";
  // When the third argument is false, a group model yields no descriptor at all.
  EXPECT_FALSE(P::makeDescriptor(locationOnly("http://h:1/"), group, false));
}

}  // namespace
}  // namespace beamwright
