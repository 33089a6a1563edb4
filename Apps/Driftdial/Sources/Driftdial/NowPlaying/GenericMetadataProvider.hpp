#pragma once

#include "Driftdial/NowPlaying/MetadataProvider.hpp"

namespace driftdial {

// GenericMetadataProvider: the provider of every channel without a known
// now-playing service; answers nothing at once, without a request.
class GenericMetadataProvider final : public MetadataProvider {
 public:
  QCoro::Task<std::optional<NowPlayingInfo>> fetchNowPlaying(Channel) override { co_return std::nullopt; }
};

}  // namespace driftdial
