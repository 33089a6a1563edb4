#pragma once

#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"
#include "Beamwright/Public/Models/Media/CastStreamType.hpp"
#include "Beamwright/Public/Models/Media/CastTextTrack.hpp"
#include "Beamwright/Public/Models/Media/CastTextTrackStyle.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The "media" object of a LOAD and of every queue item, with its metadata,
// images, text tracks and style, in the wire's own key names. The same
// metadata and track records are read back inside a MEDIA_STATUS, where one
// bad nested record fails the whole message. Plain values.
namespace beamwright::CastWire::Media {

struct Image {
  std::string url;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  bool operator==(const Image&) const = default;
  BEAMWRIGHT_JSON_RECORD(Image, (url, width, height))
};

// One record for all five kinds: "metadataType" 0 generic, 1 movie, 2 TV show,
// 3 music track, 4 photo; any integer decodes, the mapping drops the others.
struct Metadata {
  std::int64_t metadataType = 0;
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  std::optional<std::string> seriesTitle;
  std::optional<std::int64_t> season;
  std::optional<std::int64_t> episode;
  std::optional<std::string> studio;
  std::optional<std::string> releaseDate;  // ISO 8601 text
  std::optional<std::string> artist;
  std::optional<std::string> albumName;
  std::optional<std::string> albumArtist;
  std::optional<std::int64_t> track;
  std::optional<std::string> location;
  std::optional<std::vector<Image>> images;
  bool operator==(const Metadata&) const = default;
  BEAMWRIGHT_JSON_RECORD(Metadata, (metadataType, title, subtitle, seriesTitle, season, episode, studio, releaseDate,
                                    artist, albumName, albumArtist, track, location, images))
};

// A text track; no other kind of track exists here.
struct Track {
  CastMediaTrackID trackId;
  CastTextTrackKind type = CastTextTrackKind::text;
  std::string name;
  std::string language;
  std::string trackContentId;
  std::string trackContentType;
  std::optional<CastTextTrackSubtype> subtype;
  bool operator==(const Track&) const = default;
  BEAMWRIGHT_JSON_RECORD(Track, (trackId, type, name, language, trackContentId, trackContentType, subtype))
};

// Every key optional; a style that sets nothing is {}.
struct TextTrackStyle {
  std::optional<std::string> backgroundColor;
  std::optional<std::string> foregroundColor;
  std::optional<CastTextTrackEdgeType> edgeType;
  std::optional<std::string> edgeColor;
  std::optional<double> fontScale;
  std::optional<CastTextTrackFontStyle> fontStyle;
  std::optional<std::string> fontFamily;
  std::optional<CastTextTrackFontGenericFamily> fontGenericFamily;
  std::optional<std::string> windowColor;
  std::optional<std::int64_t> windowRoundedCornerRadius;
  std::optional<CastTextTrackWindowType> windowType;
  bool operator==(const TextTrackStyle&) const = default;
  BEAMWRIGHT_JSON_RECORD(TextTrackStyle,
                         (backgroundColor, foregroundColor, edgeType, edgeColor, fontScale, fontStyle, fontFamily,
                          fontGenericFamily, windowColor, windowRoundedCornerRadius, windowType))
};

struct Information {
  std::string contentId;  // the URL's absolute text
  std::string contentType;
  CastStreamType streamType = CastStreamType::buffered;
  Metadata metadata;
  std::optional<std::vector<Track>> tracks;
  std::optional<TextTrackStyle> textTrackStyle;
  std::optional<JSONValue> customData;
  bool operator==(const Information&) const = default;
  BEAMWRIGHT_JSON_RECORD(Information,
                         (contentId, contentType, streamType, metadata, tracks, textTrackStyle, customData))
};

}  // namespace beamwright::CastWire::Media
