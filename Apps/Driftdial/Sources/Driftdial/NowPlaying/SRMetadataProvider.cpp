#include "Driftdial/NowPlaying/SRMetadataProvider.hpp"

#include "Driftdial/NowPlaying/NowPlayingRequest.hpp"
#include "DriftdialCore/NowPlaying/MetadataURLs.hpp"
#include "DriftdialCore/NowPlaying/SRResponses.hpp"

namespace driftdial {
namespace {

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

// GETs one "rightnow" document and reads its inner record; nullopt for any failure.
template <typename Record>
QCoro::Task<std::optional<Record>> fetchRecord(platform::HttpClient& http, std::optional<boost::urls::url> url,
                                               std::optional<std::optional<Record>> (*decode)(std::string_view)) {
  if (!url) co_return std::nullopt;
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto fetching = fetchNowPlayingBody(http, std::move(*url));
  const auto body = co_await fetching;
  if (!body) co_return std::nullopt;
  auto decoded = decode(view(*body));
  if (!decoded) co_return std::nullopt;
  co_return std::move(*decoded);
}

}  // namespace

SRMetadataProvider::SRMetadataProvider(platform::HttpClient& http, MetadataEndpoints endpoints, Clock now)
    : http_(http), endpoints_(std::move(endpoints)), now_(std::move(now)) {}

std::optional<std::string> SRMetadataProvider::imageURL(std::int64_t numericId) const {
  const auto it = numericIdToImageURL_.find(numericId);
  if (it == numericIdToImageURL_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int64_t> SRMetadataProvider::lookUp(const Channel& channel) const {
  if (const auto it = streamURLToNumericId_.find(channel.streamURL); it != streamURLToNumericId_.end())
    return it->second;
  if (const auto it = nameToNumericId_.find(MetadataURLs::normalizeSRChannelName(channel.name));
      it != nameToNumericId_.end())
    return it->second;
  return std::nullopt;
}

QCoro::Task<std::optional<std::int64_t>> SRMetadataProvider::numericId(Channel channel) {
  const auto& table = MetadataURLs::srNumericIds();
  if (const auto it = table.find(channel.id); it != table.end()) co_return it->second;
  if (auto id = lookUp(channel)) co_return id;
  // Once loaded, an unknown channel costs no further request.
  co_await ensureLoaded();
  co_return lookUp(channel);
}

QCoro::Task<std::optional<std::string>> SRMetadataProvider::logoURL(Channel channel) {
  auto self = shared_from_this();
  auto lookingUp = numericId(channel);  // named: see fetchRecord
  const auto id = co_await lookingUp;
  if (!id) co_return std::nullopt;
  auto loading = ensureLoaded();
  co_await loading;
  co_return imageURL(*id);
}

QCoro::Task<> SRMetadataProvider::ensureLoaded() {
  if (didLoad_) co_return;
  auto self = shared_from_this();
  // The load is a task of its own: callers that give up do not stop it. One
  // at a time; after a failed one, none until the pause has passed.
  if (!loading_ && (!failedAt_ || now_() - *failedAt_ >= kRetryPause)) {
    loading_ = true;
    loadTask_.emplace(loadAllChannels());
  }
  if (loading_) co_await *loadTask_;
}

QCoro::Task<> SRMetadataProvider::loadAllChannels() {
  // A local, not a parameter: released when the body ends, so the kept task holds no cycle.
  auto self = shared_from_this();
  bool failed = false;
  for (std::int64_t page = 1; page <= kMaxPages; ++page) {
    auto url = MetadataURLs::srChannelsListURL(page, kPageSize, endpoints_);
    if (!url) break;
    auto fetching = fetchNowPlayingBody(http_, std::move(*url));
    const auto body = co_await fetching;
    const auto response = body ? sr::decodeChannelsResponse(view(*body)) : std::nullopt;
    if (!response) {
      failed = true;
      break;
    }
    for (const auto& channel : response->channels) {
      nameToNumericId_[MetadataURLs::normalizeSRChannelName(channel.name)] = channel.id;
      if (channel.liveaudio) streamURLToNumericId_[channel.liveaudio->url] = channel.id;
      if (channel.image) numericIdToImageURL_[channel.id] = *channel.image;
    }
    if (response->totalpages < page + 1) break;
  }
  // What the pages read so far named is kept either way.
  if (failed) {
    failedAt_ = now_();
  } else {
    didLoad_ = true;
  }
  loading_ = false;
}

QCoro::Task<std::optional<NowPlayingInfo>> SRMetadataProvider::fetchNowPlaying(Channel channel) {
  auto self = shared_from_this();
  auto lookingUp = numericId(channel);
  const auto id = co_await lookingUp;
  if (!id) co_return std::nullopt;
  // Both requests start before either is awaited.
  auto songTask = fetchRecord(http_, MetadataURLs::srPlaylistURL(*id, endpoints_), &sr::decodePlaylistResponse);
  auto episodeTask = fetchRecord(http_, MetadataURLs::srNowPlayingURL(*id, endpoints_), &sr::decodeScheduleResponse);
  const auto song = co_await songTask;
  const auto episode = co_await episodeTask;
  co_return sr::nowPlaying(song, episode, channel.id);
}

}  // namespace driftdial
