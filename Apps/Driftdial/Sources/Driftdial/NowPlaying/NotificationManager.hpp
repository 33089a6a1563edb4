#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "DriftdialCore/NowPlaying/NowPlayingInfo.hpp"
#include "DriftdialCore/Library/Channel.hpp"
#include "DriftdialCore/Library/Country.hpp"

namespace platform {
class UserNotificationCenter;
class UserDefaults;
}  // namespace platform

namespace driftdial {

// NotificationManager: turns now-playing answers into desktop notifications
// ("<flag> <channel>" over the title, the programme as subtitle) while the user
// has "notificationsEnabled" on, at most one per debounceInterval whatever the
// title. The throttle lives in memory only. Borrows the notification center
// and the defaults store, which must outlive it. Called on the main thread,
// where the poll delivers and the notification center lives.
class NotificationManager {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds debounceInterval{300};

  NotificationManager(platform::UserNotificationCenter& center, platform::UserDefaults& defaults,
                      Clock now = &std::chrono::steady_clock::now);

  // Over the session's notification center and the shared defaults; made on first use.
  static NotificationManager& shared();

  // Posts a notification for the answer unless switched off or throttled. A
  // failed post is dropped quietly; the throttle still counts it.
  void handleMetadataUpdate(const NowPlayingInfo& info, const Channel& channel, const Country& country);

 private:
  platform::UserNotificationCenter& center_;
  platform::UserDefaults& defaults_;
  const Clock now_;
  std::optional<std::chrono::steady_clock::time_point> lastNotificationDate_;
};

}  // namespace driftdial
