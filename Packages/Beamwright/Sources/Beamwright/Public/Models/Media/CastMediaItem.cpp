/*
 * Builds media items through the two factory functions and emits the item's JSON coding. `audio`
 * fills the aggregate positionally with a buffered stream type and generic metadata made from the
 * title, subtitle and images. `video` forwards every argument to `audio` unchanged.
 */
#include "Beamwright/Public/Models/Media/CastMediaItem.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastMediaItem)

CastMediaItem CastMediaItem::audio(boost::urls::url url, std::string contentType, std::optional<std::string> title,
                                   std::optional<std::string> subtitle, std::vector<CastImage> images,
                                   std::vector<CastTextTrack> textTracks,
                                   std::optional<CastTextTrackStyle> textTrackStyle,
                                   std::optional<JSONValue> customData) {
  // The positions follow the field declarations: URL, type, stream type, metadata, text tracks,
  // style, custom data. Reordering the fields in the header changes what these values initialize,
  // or stops this from compiling.
  return CastMediaItem{
      std::move(url),           std::move(contentType),
      CastStreamType::buffered, CastMediaMetadata::generic(std::move(title), std::move(subtitle), std::move(images)),
      std::move(textTracks),    std::move(textTrackStyle),
      std::move(customData)};
}

CastMediaItem CastMediaItem::video(boost::urls::url url, std::string contentType, std::optional<std::string> title,
                                   std::optional<std::string> subtitle, std::vector<CastImage> images,
                                   std::vector<CastTextTrack> textTracks,
                                   std::optional<CastTextTrackStyle> textTrackStyle,
                                   std::optional<JSONValue> customData) {
  return audio(std::move(url), std::move(contentType), std::move(title), std::move(subtitle), std::move(images),
               std::move(textTracks), std::move(textTrackStyle), std::move(customData));
}

}  // namespace beamwright
