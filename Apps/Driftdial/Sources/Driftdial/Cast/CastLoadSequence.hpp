#pragma once

#include <QCoroTask>

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "Beamwright/Public/Models/Media/CastMediaItem.hpp"
#include "Driftdial/Cast/CastLaunchedApp.hpp"
#include "Driftdial/Cast/ChromecastManagerTypes.hpp"

namespace driftdial {

// The LOAD of the stream into our application (by its transport, never into
// whatever else runs), with the waits a launch needs:
// right after the LAUNCH it first gives the device time to start the
// application, then retries a LOAD refused for want of a running application
// or of a ready player (0.6, 1.2, 2.4 s), and then, the application not yet
// reported, waits for it until 10 s after the LAUNCH and loads when it is up.
// Our application gone (refused, replaced) ends the retries; a stop of the cast
// ends the load before its next LOAD, so none goes out after an untick.
//
// Holds nothing: load() is a plain task over the session and its
// CastLaunchedApp, which the caller holds too. It runs on the main thread;
// the LOAD runs on the cast executor through CastBridge; every wait goes
// through the caller's CastSleep.
class CastLoadSequence {
 public:
  // After LAUNCH, the first LOAD waits this long for the device to start its application.
  static constexpr std::chrono::milliseconds launchSettleDelay{800};
  // A LOAD refused for want of a running application is retried after this, doubling.
  static constexpr std::chrono::milliseconds firstLoadRetryDelay{600};
  static constexpr int maxLoadAttempts = 4;

  // Loads `item` on `session` (`afterLaunch`: the one right after our LAUNCH): true once the
  // device took it, false when `wanted`, asked before every LOAD, says the cast was stopped
  // (no LOAD goes out then); throws the last refusal or error otherwise.
  static QCoro::Task<bool> load(boost::asio::any_io_executor executor, CastSleep sleep,
                                std::shared_ptr<beamwright::CastSession> session, std::shared_ptr<CastLaunchedApp> app,
                                beamwright::CastMediaItem item, bool afterLaunch, std::function<bool()> wanted);

  // What a load that failed for good tells the listener: the device's own refusal, an
  // application (or player) that never came up, or a device that did not answer.
  static CastFailure failureOf(const std::exception_ptr& failure);
};

}  // namespace driftdial
