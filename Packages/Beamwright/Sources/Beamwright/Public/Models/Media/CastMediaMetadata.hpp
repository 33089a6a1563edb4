#pragma once

#include "Beamwright/Public/Core/CastRecordHashing.hpp"
#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Core/RawValueTable.hpp"
#include "Beamwright/Public/Models/Media/CastImage.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace beamwright {

// What a media item is about, in one of five kinds. These are the caller's
// values: the wire's numeric metadata type and key names are the payload
// builder's business. Initializers store every value unchanged.

struct CastGenericMediaMetadata {
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  std::vector<CastImage> images;

  bool operator==(const CastGenericMediaMetadata&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastGenericMediaMetadata, (title, subtitle, images))
};

struct CastMovieMediaMetadata {
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  std::optional<std::string> studio;
  std::optional<std::chrono::system_clock::time_point> releaseDate;
  std::vector<CastImage> images;

  bool operator==(const CastMovieMediaMetadata&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastMovieMediaMetadata, (title, subtitle, studio, releaseDate, images))
};

struct CastTVShowMediaMetadata {
  std::optional<std::string> title;
  std::optional<std::string> seriesTitle;
  std::optional<std::int64_t> season;
  std::optional<std::int64_t> episode;
  std::vector<CastImage> images;

  bool operator==(const CastTVShowMediaMetadata&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastTVShowMediaMetadata, (title, seriesTitle, season, episode, images))
};

struct CastMusicTrackMetadata {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> albumName;
  std::optional<std::string> albumArtist;
  std::optional<std::int64_t> trackNumber;
  std::vector<CastImage> images;

  bool operator==(const CastMusicTrackMetadata&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastMusicTrackMetadata, (title, artist, albumName, albumArtist, trackNumber, images))
};

struct CastPhotoMediaMetadata {
  std::optional<std::string> title;
  std::optional<std::string> location;
  std::vector<CastImage> images;

  bool operator==(const CastPhotoMediaMetadata&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastPhotoMediaMetadata, (title, location, images))
};

// One of the five kinds; the alternative index is the case order (generic,
// movie, tvShow, musicTrack, photo). Its own JSON form is {"kind", "value"}.
class CastMediaMetadata {
 public:
  enum class Kind : std::uint8_t { generic, movie, tvShow, musicTrack, photo };
  using Payload = std::variant<CastGenericMediaMetadata, CastMovieMediaMetadata, CastTVShowMediaMetadata,
                               CastMusicTrackMetadata, CastPhotoMediaMetadata>;

  CastMediaMetadata() = default;  // generic, nothing set
  CastMediaMetadata(CastGenericMediaMetadata value) : payload_(std::move(value)) {}
  CastMediaMetadata(CastMovieMediaMetadata value) : payload_(std::move(value)) {}
  CastMediaMetadata(CastTVShowMediaMetadata value) : payload_(std::move(value)) {}
  CastMediaMetadata(CastMusicTrackMetadata value) : payload_(std::move(value)) {}
  CastMediaMetadata(CastPhotoMediaMetadata value) : payload_(std::move(value)) {}

  static CastMediaMetadata generic(std::optional<std::string> title, std::optional<std::string> subtitle,
                                   std::vector<CastImage> images) {
    return CastGenericMediaMetadata{std::move(title), std::move(subtitle), std::move(images)};
  }

  Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const noexcept { return payload_; }

  // The payload when it is of kind T, else null.
  template <class T>
  const T* get() const noexcept {
    return std::get_if<T>(&payload_);
  }

  bool operator==(const CastMediaMetadata&) const = default;
  // The case index first, then the payload.
  using IsBeamwrightHashable = void;
  friend void hashInto(std::size_t& seed, const CastMediaMetadata& metadata) noexcept {
    hashInto(seed, metadata.payload_);  // case index, then the payload
  }

  // {"kind": "musicTrack", "value": {…}}: the kind is read first and picks the
  // payload's decoder; an unknown kind fails, nothing falls back to generic.
  friend boost::json::value toJSON(const CastMediaMetadata& metadata);
  friend void fromJSON(const JSONNode& node, CastMediaMetadata& out);

 private:
  Payload payload_;
};

template <>
struct RawValueTable<CastMediaMetadata::Kind> {
  static constexpr std::array<std::string_view, 5> values{"generic", "movie", "tvShow", "musicTrack", "photo"};
};

}  // namespace beamwright
