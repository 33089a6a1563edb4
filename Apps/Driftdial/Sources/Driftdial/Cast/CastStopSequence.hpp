#pragma once

#include <QCoroTask>

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Driftdial/Cast/CastLaunchedApp.hpp"
#include "Driftdial/Cast/ChromecastManagerTypes.hpp"

namespace driftdial {

// The steps of ending a device's session: STOPs of our applications, by their
// session ids and never another sender's, waits for the device to answer the
// LAUNCHes still out (their answers may start an application nobody would stop
// otherwise), and the session closed with its status watch ended. The caller
// loops over them: STOP what is known, wait for news, STOP again, until every
// LAUNCH is done with and every STOP went out.
//
// Holds nothing: plain tasks over the session and its CastLaunchedApp, which
// the caller holds too. They run on the main thread; the session's operations
// run on the cast executor through CastBridge. The waits are for the device's
// answers, all of them together bounded by CastLaunchedApp::launchWatch
// through the caller's CastSleep (a LAUNCH's own reply time-out runs on the
// real clock, and a stop must end where its caller's time says).
class CastStopSequence {
 public:
  // A STOP that could not be sent (the channel dropped, and the session reconnects) is sent
  // again this much later, while the stop's bound lasts.
  static constexpr std::chrono::milliseconds stopRetryDelay{1000};

  // Session ids already STOPped (CastLaunchedApp::stopped).
  using Stopped = std::set<std::string>;

  // What is ours to STOP and not yet stopped: the application the device reported (unless it
  // went), and those the answers to this session's LAUNCH and the ones it took over named.
  // Nothing once a later start took the launch over.
  static std::vector<beamwright::CastAppSessionID> toStop(const CastLaunchedApp& app, const Stopped& stopped);
  // STOPs them one after another and notes each in the app's `stopped` (which the stops of the
  // launches it took over share) once its STOP went out. True when every one did; one that could
  // not be sent is logged and left out of `stopped`, for the caller to send again.
  static QCoro::Task<bool> stopOurs(boost::asio::any_io_executor executor,
                                    std::shared_ptr<beamwright::CastSession> session,
                                    std::shared_ptr<CastLaunchedApp> app);
  // Cancels `passed` once CastLaunchedApp::launchWatch has gone by `sleep`; ends sooner, doing
  // nothing, once `passed` is cancelled otherwise (the stop waits no more).
  static QCoro::Task<> bound(CastSleep sleep, std::shared_ptr<platform::CancelToken> passed);
  // Returns once a LAUNCH still out is answered, ours is reported, or `interrupt` or `bound`
  // (may be null) is cancelled.
  static QCoro::Task<> waitForNews(std::shared_ptr<CastLaunchedApp> app,
                                   std::shared_ptr<platform::CancelToken> interrupt,
                                   std::shared_ptr<platform::CancelToken> bound);
  // Returns once this session's own LAUNCH is done with, or `bound` (may be null) is cancelled.
  static QCoro::Task<> waitForAnswer(std::shared_ptr<CastLaunchedApp> app,
                                     std::shared_ptr<platform::CancelToken> bound);
  // Closes the session; never fails (the executor stopped is as good as closed).
  static QCoro::Task<> disconnect(boost::asio::any_io_executor executor,
                                  std::shared_ptr<beamwright::CastSession> session);
};

}  // namespace driftdial
