#pragma once

#include <QCoro/QCoroTask>

#include <optional>

#include "DriftdialCore/NowPlaying/NowPlayingInfo.hpp"
#include "DriftdialCore/Library/Channel.hpp"

namespace driftdial {

// MetadataProvider: one broadcaster's now-playing source. fetchNowPlaying runs
// on the main thread as a coroutine and never throws: every failure (no
// address, transport error, status other than 200, undecodable body, nothing
// on air) answers nullopt. A present answer's channelId is the polled
// channel's id. The channel is taken by value: the coroutine outlives the call.
class MetadataProvider {
 public:
  virtual ~MetadataProvider() = default;
  virtual QCoro::Task<std::optional<NowPlayingInfo>> fetchNowPlaying(Channel channel) = 0;
};

}  // namespace driftdial
