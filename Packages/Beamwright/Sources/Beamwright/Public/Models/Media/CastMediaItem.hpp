#pragma once

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"
#include "Beamwright/Public/Models/Media/CastMediaMetadata.hpp"
#include "Beamwright/Public/Models/Media/CastStreamType.hpp"
#include "Beamwright/Public/Models/Media/CastTextTrack.hpp"
#include "Beamwright/Public/Models/Media/CastTextTrackStyle.hpp"

#include <boost/url/url.hpp>

#include <optional>
#include <string>
#include <vector>

namespace beamwright {

// One thing to play on a receiver: where it is, its MIME type, whether it is
// buffered or live, what it is about, and optional text tracks, style and
// custom data. A plain value; nothing is checked.
struct CastMediaItem {
  boost::urls::url contentURL;
  std::string contentType;
  CastStreamType streamType = CastStreamType::buffered;
  CastMediaMetadata metadata = CastGenericMediaMetadata{};
  std::vector<CastTextTrack> textTracks;
  std::optional<CastTextTrackStyle> textTrackStyle;
  std::optional<JSONValue> customData;

  // Both give a buffered item with generic metadata, whatever the content type;
  // a live stream or another metadata kind is built directly.
  static CastMediaItem audio(boost::urls::url url, std::string contentType, std::optional<std::string> title,
                             std::optional<std::string> subtitle, std::vector<CastImage> images,
                             std::vector<CastTextTrack> textTracks, std::optional<CastTextTrackStyle> textTrackStyle,
                             std::optional<JSONValue> customData);
  static CastMediaItem video(boost::urls::url url, std::string contentType, std::optional<std::string> title,
                             std::optional<std::string> subtitle, std::vector<CastImage> images,
                             std::vector<CastTextTrack> textTracks, std::optional<CastTextTrackStyle> textTrackStyle,
                             std::optional<JSONValue> customData);

  bool operator==(const CastMediaItem&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastMediaItem,
                                (contentURL, contentType, streamType, metadata, textTracks, textTrackStyle, customData))
};

}  // namespace beamwright
