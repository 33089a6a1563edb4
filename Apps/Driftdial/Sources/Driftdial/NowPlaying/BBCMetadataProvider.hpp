#pragma once

#include "Driftdial/NowPlaying/MetadataProvider.hpp"
#include "DriftdialCore/NowPlaying/MetadataEndpoints.hpp"

namespace platform {
class HttpClient;
}

namespace driftdial {

// BBCMetadataProvider: now playing for "gb_" channels from the BBC segments
// service, keyed by the "bbc_…" service name inside the channel's stream
// address (no name, no request). Never gives an end time. Stateless apart from
// its endpoints; borrows the HTTP client, which must outlive every fetch.
class BBCMetadataProvider final : public MetadataProvider {
 public:
  BBCMetadataProvider(platform::HttpClient& http, MetadataEndpoints endpoints);
  QCoro::Task<std::optional<NowPlayingInfo>> fetchNowPlaying(Channel channel) override;

 private:
  platform::HttpClient& http_;
  const MetadataEndpoints endpoints_;
};

}  // namespace driftdial
