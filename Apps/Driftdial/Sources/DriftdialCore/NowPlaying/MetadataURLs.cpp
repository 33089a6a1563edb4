/*
 * Builds the broadcasters' now-playing request addresses and related helpers. provider routes a
 * channel by id prefix. The SR builders map a channel id through srNumericIds to a numeric id, and
 * NRK and BBC ids are escaped into one path segment. Every address goes through build, which joins
 * a configured base to a path and query and parses the result. parseSRDate reads the service's end
 * times, and clampedPollDelay bounds the wait before the next poll.
 */
#include "DriftdialCore/NowPlaying/MetadataURLs.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>

#include "DriftdialCore/Support/UnicodeText.hpp"

namespace driftdial {

namespace {

std::optional<MetadataURLs::Url> build(std::string_view base, std::string_view pathAndQuery) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string text(base);
  text += pathAndQuery;
  // An empty base leaves only a relative path, which is not an absolute URI, so an unconfigured
  // endpoint yields nullopt. A base without a scheme fails the same way.
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed) return std::nullopt;
  // Copies the parsed view into an owning url, since the view points into the local text that is
  // destroyed on return.
  return MetadataURLs::Url(*parsed);
}

// Ids are inserted as a single path segment: anything that would end the
// segment or start a query or fragment is escaped, as is non-ASCII text.
std::string segment(std::string_view text) { return boost::urls::encode(text, boost::urls::pchars); }

// "." and ".." stay as they are when escaped, and an HTTP client resolves them
// into the parent path: such an id names no channel of its own.
bool isDotSegment(std::string_view text) { return text == "." || text == ".."; }

// Compares a slice of the prefix's length, so a text shorter than the prefix compares unequal
// instead of throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Lower-case ASCII letters, digits and underscore only: a run stops at '.', '/', '-' or an
// upper-case letter.
bool isStationChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

MetadataURLs::Provider MetadataURLs::provider(std::string_view channelId) {
  // The prefixes are disjoint, so at most one matches. "SE_p1" or a bare "se" falls through to
  // generic.
  if (startsWith(channelId, "se_")) return Provider::sr;
  if (startsWith(channelId, "no_")) return Provider::nrk;
  if (startsWith(channelId, "gb_")) return Provider::bbc;
  return Provider::generic;
}

const std::map<std::string, std::int64_t, std::less<>>& MetadataURLs::srNumericIds() {
  // Built once, on first call, as a function-local static and only read afterwards. Keys are
  // compared byte for byte, so a differently normalised "ä" finds nothing. std::less<> lets find
  // take a string_view without building a string.
  static const std::map<std::string, std::int64_t, std::less<>> ids = {
      {"se_p1", 132},
      {"se_p2", 163},
      {"se_p3", 164},
      {"se_p2_musik", 2562},
      {"se_p6", 166},
      {"se_p3_din_gata", 2576},
      {"se_sr_sápmi", 224},
      {"se_sveriges_radio_finska", 226},
      {"se_radioapans_knattekanal", 2755},
      {"se_ekot_sänder_direkt", 4540},
      {"se_p4_blekinge", 213},
      {"se_p4_dalarna", 223},
      {"se_p4_gotland", 205},
      {"se_p4_gävleborg", 210},
      {"se_p4_göteborg", 212},
      {"se_p4_halland", 220},
      {"se_p4_jämtland", 200},
      {"se_p4_jönköping", 203},
      {"se_p4_kalmar", 201},
      {"se_p4_kristianstad", 211},
      {"se_p4_kronoberg", 214},
      {"se_p4_malmöhus", 207},
      {"se_p4_norrbotten", 209},
      {"se_p4_sjuhärad", 206},
      {"se_p4_skaraborg", 208},
      {"se_p4_stockholm", 701},
      {"se_p4_sörmland", 202},
      {"se_p4_uppland", 218},
      {"se_p4_värmland", 204},
      {"se_p4_väst", 219},
      {"se_p4_västerbotten", 215},
      {"se_p4_västernorrland", 216},
      {"se_p4_västmanland", 217},
      {"se_p4_örebro", 221},
      {"se_p4_östergötland", 222},
      {"se_p4_plus", 4951},
      {"se_p4_södertälje", 5283},
      {"se_sr_extra01", 2383},
      {"se_sr_extra02", 2384},
      {"se_sr_extra03", 2385},
      {"se_sr_extra04", 2386},
      {"se_sr_extra05", 2387},
      {"se_sr_extra06", 2388},
      {"se_sr_extra07", 2389},
      {"se_sr_extra08", 2390},
      {"se_sr_extra09", 3268},
      {"se_sr_extra10", 3269},
      {"se_sr_extra11", 3703},
      {"se_sr_extra12", 3704},
      {"se_sr_extra13", 4842},
      {"se_sr_extra14", 4866},
      {"se_sr_extra15", 4868},
  };
  return ids;
}

std::optional<MetadataURLs::Url> MetadataURLs::srNowPlayingURL(std::int64_t numericId,
                                                               const MetadataEndpoints& endpoints) {
  // The numeric id is written as decimal text, e.g. 132 gives
  // "/api/v2/scheduledepisodes/rightnow?channelid=132&format=json" after the base.
  return build(endpoints.srOpenApi,
               "/api/v2/scheduledepisodes/rightnow?channelid=" + std::to_string(numericId) + "&format=json");
}

std::optional<MetadataURLs::Url> MetadataURLs::srNowPlayingURL(std::string_view channelId,
                                                               const MetadataEndpoints& endpoints) {
  const auto& ids = srNumericIds();
  auto found = ids.find(channelId);
  // Ids missing from the table, including ones that differ only in case, give nullopt.
  if (found == ids.end()) return std::nullopt;
  return srNowPlayingURL(found->second, endpoints);
}

std::optional<MetadataURLs::Url> MetadataURLs::srChannelsListURL(std::int64_t page, std::int64_t size,
                                                                 const MetadataEndpoints& endpoints) {
  // page and size are written exactly as given; no range is checked here.
  return build(endpoints.srOpenApi,
               "/api/v2/channels?format=json&page=" + std::to_string(page) + "&size=" + std::to_string(size));
}

std::optional<MetadataURLs::Url> MetadataURLs::srPlaylistURL(std::int64_t numericId,
                                                             const MetadataEndpoints& endpoints) {
  return build(endpoints.srOpenApi,
               "/api/v2/playlists/rightnow?channelid=" + std::to_string(numericId) + "&format=json");
}

std::optional<MetadataURLs::Url> MetadataURLs::nrkNowPlayingURL(std::string_view channelId,
                                                                const MetadataEndpoints& endpoints) {
  // The prefix is checked here as well, since this can be called with any id.
  if (!startsWith(channelId, "no_")) return std::nullopt;
  // E.g. "no_p1" leaves "p1", giving the path "/playback/metadata/channel/p1".
  const std::string_view rest = channelId.substr(3);
  // An empty rest would end the path at ".../channel/", and a dot segment would resolve to a
  // parent path, so neither names a channel.
  if (rest.empty() || isDotSegment(rest)) return std::nullopt;
  return build(endpoints.nrkPlaybackMetadata, "/playback/metadata/channel/" + segment(rest));
}

std::optional<MetadataURLs::Url> MetadataURLs::bbcSegmentURL(std::string_view stationId,
                                                             const MetadataEndpoints& endpoints) {
  if (isDotSegment(stationId)) return std::nullopt;
  // limit=1 asks for a single segment, and nowPlayingFromSegments reads only the first item
  // anyway.
  return build(endpoints.bbcSegments, "/v2/services/" + segment(stationId) + "/segments/latest?limit=1");
}

std::optional<std::string> MetadataURLs::bbcStationId(std::string_view streamURL) {
  // Leftmost match; at each start the greedy run is the longest match.
  for (std::size_t at = streamURL.find("bbc_"); at != std::string_view::npos; at = streamURL.find("bbc_", at + 1)) {
    // Each "bbc_" occurrence is tried in turn. One not followed by a station character, such as
    // "bbc_/", is skipped, and the search resumes one byte further on.
    std::size_t end = at + 4;
    while (end < streamURL.size() && isStationChar(streamURL[end])) ++end;
    // E.g. in ".../bbc_radio_two/..." the run stops at '/', returning "bbc_radio_two". "BBC_radio"
    // never matches because the search is case-sensitive.
    if (end > at + 4) return std::string(streamURL.substr(at, end - at));
  }
  return std::nullopt;
}

std::string MetadataURLs::normalizeSRChannelName(std::string_view name) {
  // Lowercasing is done before trimming, e.g. " P1\n" becomes "p1".
  return std::string(unicode_text::trimmed(unicode_text::lowercased(name)));
}

std::optional<std::chrono::system_clock::time_point> MetadataURLs::parseSRDate(
    const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  // Only the first digit run is read, so "/Date(1700000000000)/" gives 1700000000000 ms. A leading
  // '-' is skipped, so a date before 1970 cannot be expressed.
  const std::size_t first = text->find_first_of("0123456789");
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t last = text->find_first_not_of("0123456789", first);
  if (last == std::string_view::npos) last = text->size();
  // Whole milliseconds, exactly; a run beyond the clock's range (past the
  // year 2262) gives no date rather than an overflowed one.
  std::int64_t milliseconds = 0;
  // from_chars reports an error for a run beyond int64 range, and that error also yields nullopt.
  const auto result = std::from_chars(text->data() + first, text->data() + last, milliseconds);
  using Clock = std::chrono::system_clock;
  // limit is the clock's largest value in whole milliseconds, so the conversion in the return
  // cannot overflow the system_clock duration.
  constexpr auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max()).count();
  if (result.ec != std::errc() || milliseconds > limit) return std::nullopt;
  return Clock::time_point(std::chrono::milliseconds(milliseconds));
}

double MetadataURLs::clampedPollDelay(std::optional<double> secondsUntilTransition, double fallback, double floor,
                                      double ceiling, double buffer) {
  if (!secondsUntilTransition) return fallback;
  // The ceiling is raised to the fallback when it is smaller, and the floor is applied last, even
  // over a lower ceiling. E.g. fallback 30, floor 5, ceiling 60, buffer 2: s=100 gives
  // min(102,60)=60, then 60; s=-10 gives min(-8,60)=-8, then the floor makes it 5.
  return std::max(floor, std::min(*secondsUntilTransition + buffer, std::max(ceiling, fallback)));
}

}  // namespace driftdial
