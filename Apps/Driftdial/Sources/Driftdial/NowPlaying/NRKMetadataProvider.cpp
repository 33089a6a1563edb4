#include "Driftdial/NowPlaying/NRKMetadataProvider.hpp"

#include "DriftdialCore/NowPlaying/NRKMetadata.hpp"
#include "Driftdial/NowPlaying/NowPlayingRequest.hpp"
#include "DriftdialCore/NowPlaying/MetadataURLs.hpp"

namespace driftdial {

NRKMetadataProvider::NRKMetadataProvider(platform::HttpClient& http, MetadataEndpoints endpoints)
    : http_(http), endpoints_(std::move(endpoints)) {}

QCoro::Task<std::optional<NowPlayingInfo>> NRKMetadataProvider::fetchNowPlaying(Channel channel) {
  auto url = MetadataURLs::nrkNowPlayingURL(channel.id, endpoints_);
  if (!url) co_return std::nullopt;
  platform::HttpHeaders headers;
  headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto fetching = fetchNowPlayingBody(http_, std::move(*url), std::move(headers));
  const auto body = co_await fetching;
  if (!body) co_return std::nullopt;
  co_return nrk::nowPlayingFromMetadata(std::string_view(body->constData(), body->size()), channel.id);
}

}  // namespace driftdial
