/*
 * Turns a BBC segments reply into a now-playing answer in two stages. First, decodeItem reads
 * every element of "data" into a SegmentItem. Then nowPlayingFromSegments looks only at the first
 * item to build a song answer or a programme answer.
 */
#include "DriftdialCore/NowPlaying/BBCSegments.hpp"

#include <boost/json.hpp>

#include "DriftdialCore/Support/JsonFields.hpp"
#include "DriftdialCore/Support/UnicodeText.hpp"

namespace driftdial::bbc {
namespace {

namespace json = boost::json;
using json_fields::optionalString;

// Only the fields the answer needs. segmentType stays optional, so a missing or null type is
// distinct from "music" or "speech".
struct SegmentItem {
  std::optional<std::string> segmentType;
  std::string primary;    // one line (unicode_text::singleSpaced); missing counts as empty
  std::string secondary;  // one line; missing counts as empty
  bool nowPlaying = false;
};

// nullopt rejects the document; an absent/null member of an object type is fine.
std::optional<SegmentItem> decodeItem(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.get_object();
  auto type = optionalString(o, "segment_type");
  // Only a mistyped segment_type rejects. A missing or null one leaves segmentType empty, which
  // later matches neither case.
  if (!type) return std::nullopt;
  SegmentItem item{std::move(*type), {}, {}, false};

  // A present, non-null titles member must be an object. Its two strings may be absent, in which
  // case they count as empty, and each is collapsed to one line.
  if (const auto* titles = o.if_contains("titles"); titles && !titles->is_null()) {
    if (!titles->is_object()) return std::nullopt;
    auto primary = optionalString(titles->get_object(), "primary");
    auto secondary = optionalString(titles->get_object(), "secondary");
    if (!primary || !secondary) return std::nullopt;
    item.primary = unicode_text::singleSpaced(primary->value_or(""));
    item.secondary = unicode_text::singleSpaced(secondary->value_or(""));
  }
  if (const auto* offset = o.if_contains("offset"); offset && !offset->is_null()) {
    if (!offset->is_object()) return std::nullopt;
    const auto* flag = offset->get_object().if_contains("now_playing");
    // now_playing stays false when absent or null, so an item lacking it is never treated as
    // current.
    if (flag && !flag->is_null()) {
      if (!flag->is_bool()) return std::nullopt;
      item.nowPlaying = flag->get_bool();
    }
  }
  return item;
}

}  // namespace

std::optional<NowPlayingInfo> nowPlayingFromSegments(std::string_view body, const std::string& channelId) {
  auto document = json_fields::parse(body);
  if (!document || !document->is_object()) return std::nullopt;
  const auto* data = json_fields::requiredArray(document->get_object(), "data");
  if (!data) return std::nullopt;
  const auto items = json_fields::decodeAll(*data, decodeItem);
  if (!items || items->empty()) return std::nullopt;

  const SegmentItem& first = items->front();
  // Only the first item is considered: if it is not flagged, there is no answer even when a later
  // item is.
  if (!first.nowPlaying) return std::nullopt;
  if (first.segmentType == "music") {
    if (first.primary.empty() || first.secondary.empty()) return std::nullopt;
    // Secondary becomes the title and primary the artist. E.g. primary "Artist", secondary "Song"
    // give title "Song", artist "Artist", with no programme name or end time.
    return NowPlayingInfo{first.secondary, first.primary, std::nullopt, channelId, std::nullopt};
  }
  if (first.segmentType == "speech") {
    if (first.primary.empty()) return std::nullopt;
    // A speech segment becomes a title-only answer with no artist.
    return NowPlayingInfo{first.primary, std::nullopt, std::nullopt, channelId, std::nullopt};
  }
  // Any other segment type, including a missing one, gives no answer.
  return std::nullopt;
}

}  // namespace driftdial::bbc
