#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Driftdial/NowPlaying/MetadataProvider.hpp"
#include "DriftdialCore/NowPlaying/NowPlayingInfo.hpp"
#include "DriftdialCore/Library/Channel.hpp"
#include "Platform/Concurrency/CancelToken.hpp"

namespace driftdial {

class SRMetadataProvider;

// MetadataManager: owns the four now-playing providers and the one poll. Each
// startPolling cancels the running poll (waking it at once if it sleeps) and
// starts a new one that asks the channel's provider, hands every answer
// (absent ones too) to the callback and sleeps until shortly after the item's
// end time. Everything runs on the main thread as QCoro tasks; the callback is
// called there, once per cycle, never after its poll was cancelled. A running
// cycle keeps the providers alive; destroying the manager cancels the poll.
class MetadataManager {
 public:
  using Callback = std::function<void(const std::optional<NowPlayingInfo>&)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Answers true when the time ran out, false when the token woke it.
  using Sleeper = std::function<QCoro::Task<bool>(std::chrono::nanoseconds, std::shared_ptr<platform::CancelToken>)>;

  struct Providers {
    std::shared_ptr<MetadataProvider> sr;
    std::shared_ptr<MetadataProvider> nrk;
    std::shared_ptr<MetadataProvider> bbc;
    std::shared_ptr<MetadataProvider> generic;
  };

  explicit MetadataManager(Providers providers, Clock now = &std::chrono::system_clock::now, Sleeper sleep = {});
  ~MetadataManager();
  MetadataManager(const MetadataManager&) = delete;
  MetadataManager& operator=(const MetadataManager&) = delete;

  // The app's manager with the broadcasters' providers on the bundle's endpoints.
  static MetadataManager& shared();

  // Replaces any running poll with one for `channel`; returns at once. The
  // interval (seconds) must be finite and not negative.
  void startPolling(Channel channel, double interval, Callback callback);

  // The Swedish provider (its id maps serve the panel's channel logos); null
  // when a test put another provider in its place.
  std::shared_ptr<SRMetadataProvider> srProvider() const;

  // Time until the next cycle: the interval without an end time, else 3 s past
  // the end, kept within 15 s and max(60 s, interval).
  static std::chrono::nanoseconds pollDelay(const std::optional<NowPlayingInfo>& info, double interval,
                                            std::chrono::system_clock::time_point now);

 private:
  struct Shared;
  static QCoro::Task<> poll(std::weak_ptr<Shared> shared, std::shared_ptr<platform::CancelToken> token, Channel channel,
                            double interval, Callback callback);

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<platform::CancelToken> pollingTask_;
};

}  // namespace driftdial
