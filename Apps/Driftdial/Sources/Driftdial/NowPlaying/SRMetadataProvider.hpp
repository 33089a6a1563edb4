#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Driftdial/NowPlaying/MetadataProvider.hpp"
#include "DriftdialCore/NowPlaying/MetadataEndpoints.hpp"

namespace platform {
class HttpClient;
}

namespace driftdial {

// SRMetadataProvider: now playing for "se_" channels from the Swedish radio
// open API. A channel is resolved to the API's numeric id from the built-in
// table, else from maps filled once per process from the API's paged channel
// list (which also yields the channel logos, and is loaded for them too).
// Then the playing song and the scheduled episode are fetched in parallel;
// the song wins when it names an artist and a title.
// Main thread only (QCoro tasks), which serialises every use of the maps;
// concurrent misses share the one channel-list load, which runs to its end
// even when the poll that started it is cancelled. A load that fails (a page
// not fetched or not read) counts as none: the first miss kRetryPause after
// it loads the list again, and the misses before then go without. Must be
// owned by a shared_ptr (a running load keeps the provider alive); borrows
// the HTTP client, which must outlive it.
class SRMetadataProvider final : public MetadataProvider, public std::enable_shared_from_this<SRMetadataProvider> {
 public:
  static constexpr std::int64_t kPageSize = 100;
  // The API has a handful of pages; a larger count from the server is not trusted.
  static constexpr std::int64_t kMaxPages = 100;
  // From a failed load of the channel list to the next: no network yet at
  // login, or a server error, is not asked again at every row and poll.
  static constexpr std::chrono::seconds kRetryPause{60};

  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  SRMetadataProvider(platform::HttpClient& http, MetadataEndpoints endpoints,
                     Clock now = &std::chrono::steady_clock::now);

  QCoro::Task<std::optional<NowPlayingInfo>> fetchNowPlaying(Channel channel) override;

  // The API's id for the channel, loading the channel list on the first miss.
  QCoro::Task<std::optional<std::int64_t>> numericId(Channel channel);

  // The logo address the channel list gave for that id, if any.
  std::optional<std::string> imageURL(std::int64_t numericId) const;
  // The channel's logo address: only the channel list names them, so it is
  // loaded (its one load, shared with now playing) even for a channel of the
  // built-in table.
  QCoro::Task<std::optional<std::string>> logoURL(Channel channel);

 private:
  std::optional<std::int64_t> lookUp(const Channel& channel) const;
  QCoro::Task<> ensureLoaded();
  QCoro::Task<> loadAllChannels();

  platform::HttpClient& http_;
  const MetadataEndpoints endpoints_;
  const Clock now_;
  std::map<std::string, std::int64_t> nameToNumericId_;
  std::map<std::string, std::int64_t> streamURLToNumericId_;
  std::map<std::int64_t, std::string> numericIdToImageURL_;
  std::optional<QCoro::Task<>> loadTask_;  // the latest load
  bool loading_ = false;
  bool didLoad_ = false;
  std::optional<std::chrono::steady_clock::time_point> failedAt_;  // of the latest load, when it failed
};

}  // namespace driftdial
