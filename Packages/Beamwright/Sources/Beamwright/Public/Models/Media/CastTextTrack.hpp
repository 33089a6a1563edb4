#pragma once

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Core/RawValueTable.hpp"

#include <array>
#include <boost/url/url.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace beamwright {

// A side-loaded text track of a media item (subtitles, captions and the like).
// The kind and subtype enumerations are shared with the wire, so their raw
// strings travel unchanged. A plain value; nothing is checked.

enum class CastTextTrackKind : std::uint8_t { text };
enum class CastTextTrackSubtype : std::uint8_t { subtitles, captions, descriptions, chapters, metadata };

template <>
struct RawValueTable<CastTextTrackKind> {
  static constexpr std::array<std::string_view, 1> values{"TEXT"};
};
template <>
struct RawValueTable<CastTextTrackSubtype> {
  static constexpr std::array<std::string_view, 5> values{"SUBTITLES", "CAPTIONS", "DESCRIPTIONS", "CHAPTERS",
                                                          "METADATA"};
};

struct CastTextTrack {
  CastMediaTrackID id;
  CastTextTrackKind kind = CastTextTrackKind::text;
  std::optional<CastTextTrackSubtype> subtype;
  std::string name;
  std::string languageCode;
  boost::urls::url contentURL;
  std::string contentType;

  // A WebVTT subtitle file: kind text, subtype subtitles, type "text/vtt".
  static CastTextTrack subtitleVTT(CastMediaTrackID id, std::string name, std::string languageCode,
                                   boost::urls::url url) {
    return CastTextTrack{id,
                         CastTextTrackKind::text,
                         CastTextTrackSubtype::subtitles,
                         std::move(name),
                         std::move(languageCode),
                         std::move(url),
                         "text/vtt"};
  }

  bool operator==(const CastTextTrack&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastTextTrack, (id, kind, subtype, name, languageCode, contentURL, contentType))
};

}  // namespace beamwright
