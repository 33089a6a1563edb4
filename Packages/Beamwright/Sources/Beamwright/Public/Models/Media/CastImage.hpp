#pragma once

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include <boost/url/url.hpp>

#include <cstdint>
#include <optional>

namespace beamwright {

// One artwork image of a media item. A plain value; sizes are stored as given.
struct CastImage {
  boost::urls::url url;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;

  bool operator==(const CastImage&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastImage, (url, width, height))
};

}  // namespace beamwright
