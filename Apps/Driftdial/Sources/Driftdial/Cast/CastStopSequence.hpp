#pragma once

#include <QCoroTask>

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>
#include <optional>

#include "Driftdial/Cast/CastLaunchedApp.hpp"
#include "Driftdial/Cast/ChromecastManagerTypes.hpp"

namespace driftdial {

// The end of a device's session: while our LAUNCH is out, a wait for the device
// to report the application (a STOP before it comes would leave it running),
// then a STOP of our application, by its session id and never another
// sender's, then the session closed and its status watch ended.
//
// Holds nothing: plain tasks over the session and its CastLaunchedApp, which
// the caller holds too. They run on the main thread; the session's operations
// run on the cast executor through CastBridge; the wait goes through the
// caller's CastSleep and ends early through its cancel token.
class CastStopSequence {
 public:
  // A launch given up on is watched this much longer (30 s after the LAUNCH in all), so the
  // application is stopped should it still come up.
  static constexpr std::chrono::seconds lateLaunchWatch{20};

  // How long a stop ended by `failure` waits for a launch still under way.
  static std::chrono::milliseconds launchWaitBound(std::optional<CastFailure> failure);
  // Returns once the device reported what became of our LAUNCH, `bound` passed, or `wait` was cancelled.
  static QCoro::Task<> waitForLaunch(CastSleep sleep, std::shared_ptr<CastLaunchedApp> app,
                                     std::chrono::milliseconds bound, std::shared_ptr<platform::CancelToken> wait);
  // Stops our application when the device reported it and it runs still, then closes the session.
  static QCoro::Task<> stopApplication(boost::asio::any_io_executor executor,
                                       std::shared_ptr<beamwright::CastSession> session,
                                       std::shared_ptr<CastLaunchedApp> app);
  // Closes the session; never fails (the executor stopped is as good as closed).
  static QCoro::Task<> disconnect(boost::asio::any_io_executor executor,
                                  std::shared_ptr<beamwright::CastSession> session);
};

}  // namespace driftdial
