#include "Driftdial/NowPlaying/MetadataManager.hpp"

#include <cmath>

#include "Driftdial/NowPlaying/BBCMetadataProvider.hpp"
#include "Driftdial/Support/EndpointSettings.hpp"
#include "Driftdial/NowPlaying/GenericMetadataProvider.hpp"
#include "Driftdial/NowPlaying/NRKMetadataProvider.hpp"
#include "Driftdial/NowPlaying/SRMetadataProvider.hpp"
#include "DriftdialCore/NowPlaying/MetadataURLs.hpp"
#include "DriftdialCore/Support/UnicodeText.hpp"
#include "Platform/Concurrency/CancellableSleep.hpp"
#include "Platform/Http/HttpClient.hpp"

namespace driftdial {
namespace {

// Every provider's answer passes here, so one cut bounds what the history,
// the notifications and the panel receive.
std::optional<NowPlayingInfo> withCappedTexts(std::optional<NowPlayingInfo> info) {
  if (!info) return info;
  auto cap = [](std::string& text) { text.resize(unicode_text::prefix(text, NowPlayingInfo::maxTextBytes).size()); };
  cap(info->title);
  if (info->artist) cap(*info->artist);
  if (info->programName) cap(*info->programName);
  return info;
}

}  // namespace

struct MetadataManager::Shared {
  Providers providers;
  Clock now;
  Sleeper sleep;

  std::shared_ptr<MetadataProvider> providerFor(const std::string& channelId) const {
    switch (MetadataURLs::provider(channelId)) {
      case MetadataURLs::Provider::sr:
        return providers.sr;
      case MetadataURLs::Provider::nrk:
        return providers.nrk;
      case MetadataURLs::Provider::bbc:
        return providers.bbc;
      case MetadataURLs::Provider::generic:
        break;
    }
    return providers.generic;
  }
};

MetadataManager::MetadataManager(Providers providers, Clock now, Sleeper sleep)
    : shared_(std::make_shared<Shared>(Shared{std::move(providers), std::move(now), std::move(sleep)})) {
  if (!shared_->sleep) {
    shared_->sleep = [](std::chrono::nanoseconds delay, std::shared_ptr<platform::CancelToken> token) {
      return platform::sleepFor(std::chrono::ceil<std::chrono::milliseconds>(delay), std::move(token));
    };
  }
}

MetadataManager::~MetadataManager() {
  if (pollingTask_) pollingTask_->cancel();
}

MetadataManager& MetadataManager::shared() {
  static MetadataManager* manager = [] {
    const auto& settings = EndpointSettings::shared();
    // An empty setting leaves that service unconfigured: its requests fail and it reports nothing.
    const MetadataEndpoints endpoints{
        settings.string(EndpointSettingsKeys::srOpenApiBaseURL).toStdString(),
        settings.string(EndpointSettingsKeys::nrkPlaybackMetadataBaseURL).toStdString(),
        settings.string(EndpointSettingsKeys::bbcSegmentsBaseURL).toStdString(),
    };
    auto& http = platform::HttpClient::shared();
    return new MetadataManager(Providers{
        std::make_shared<SRMetadataProvider>(http, endpoints),
        std::make_shared<NRKMetadataProvider>(http, endpoints),
        std::make_shared<BBCMetadataProvider>(http, endpoints),
        std::make_shared<GenericMetadataProvider>(),
    });
  }();
  return *manager;
}

std::shared_ptr<SRMetadataProvider> MetadataManager::srProvider() const {
  return std::dynamic_pointer_cast<SRMetadataProvider>(shared_->providers.sr);
}

void MetadataManager::startPolling(Channel channel, double interval, Callback callback) {
  if (pollingTask_) pollingTask_->cancel();
  pollingTask_ = platform::CancelToken::make();
  // Runs eagerly up to its first suspension; the task frame frees itself when done.
  poll(shared_, pollingTask_, std::move(channel), interval, std::move(callback));
}

std::chrono::nanoseconds MetadataManager::pollDelay(const std::optional<NowPlayingInfo>& info, double interval,
                                                    std::chrono::system_clock::time_point now) {
  std::optional<double> untilEnd;
  if (info && info->endsAt) untilEnd = std::chrono::duration<double>(*info->endsAt - now).count();
  const double seconds = MetadataURLs::clampedPollDelay(untilEnd, interval, 15, 60, 3);
  const double nanoseconds = seconds * 1e9;
  if (!(nanoseconds > 0)) return std::chrono::nanoseconds(0);
  if (nanoseconds >= static_cast<double>(std::chrono::nanoseconds::max().count()))
    return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(nanoseconds));
}

QCoro::Task<> MetadataManager::poll(std::weak_ptr<Shared> weak, std::shared_ptr<platform::CancelToken> token,
                                    Channel channel, double interval, Callback callback) {
  while (!token->isCancelled()) {
    auto shared = weak.lock();
    if (!shared) co_return;
    // Chosen again every cycle, as the rule is cheap and the providers are fixed.
    auto provider = shared->providerFor(channel.id);
    // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
    auto fetching = provider->fetchNowPlaying(channel);
    const auto info = withCappedTexts(co_await fetching);
    // A poll cancelled while its request ran must not report for a channel no longer playing.
    if (token->isCancelled()) co_return;
    callback(info);
    const auto delay = pollDelay(info, interval, shared->now());
    auto sleeping = shared->sleep(delay, token);
    co_await sleeping;
  }
}

}  // namespace driftdial
