#pragma once

#include "Driftdial/NowPlaying/MetadataProvider.hpp"
#include "DriftdialCore/NowPlaying/MetadataEndpoints.hpp"

namespace platform {
class HttpClient;
}

namespace driftdial {

// NRKMetadataProvider: the programme on air for "no_" channels from the NRK
// playback-metadata service (the id after "no_" names the channel; "no_"
// alone makes no request). Never gives an end time. Borrows the HTTP client,
// which must outlive every fetch.
class NRKMetadataProvider final : public MetadataProvider {
 public:
  NRKMetadataProvider(platform::HttpClient& http, MetadataEndpoints endpoints);
  QCoro::Task<std::optional<NowPlayingInfo>> fetchNowPlaying(Channel channel) override;

 private:
  platform::HttpClient& http_;
  const MetadataEndpoints endpoints_;
};

}  // namespace driftdial
