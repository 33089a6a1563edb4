#include "Driftdial/NowPlaying/BBCMetadataProvider.hpp"

#include "DriftdialCore/NowPlaying/BBCSegments.hpp"
#include "Driftdial/NowPlaying/NowPlayingRequest.hpp"
#include "DriftdialCore/NowPlaying/MetadataURLs.hpp"

namespace driftdial {

BBCMetadataProvider::BBCMetadataProvider(platform::HttpClient& http, MetadataEndpoints endpoints)
    : http_(http), endpoints_(std::move(endpoints)) {}

QCoro::Task<std::optional<NowPlayingInfo>> BBCMetadataProvider::fetchNowPlaying(Channel channel) {
  const auto station = MetadataURLs::bbcStationId(channel.streamURL);
  if (!station) co_return std::nullopt;
  auto url = MetadataURLs::bbcSegmentURL(*station, endpoints_);
  if (!url) co_return std::nullopt;
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto fetching = fetchNowPlayingBody(http_, std::move(*url));
  const auto body = co_await fetching;
  if (!body) co_return std::nullopt;
  co_return bbc::nowPlayingFromSegments(std::string_view(body->constData(), body->size()), channel.id);
}

}  // namespace driftdial
