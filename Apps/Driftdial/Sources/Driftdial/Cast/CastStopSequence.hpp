#pragma once

#include <QCoroTask>

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Beamwright/Public/Session/CastSessionConnectionTypes.hpp"
#include "Driftdial/Cast/CastLaunchedApp.hpp"
#include "Driftdial/Cast/ChromecastManagerTypes.hpp"

namespace driftdial {

// The steps of ending a device's session: STOPs of our applications, by their
// session ids and never another sender's, waits for the device to answer the
// LAUNCHes still out (their answers may start an application nobody would stop
// otherwise), and the session closed with its status watch ended. The caller
// loops over them: STOP what is known, wait for news, STOP again, until every
// LAUNCH is done with and every STOP went out, or the device is gone (a STOP
// not sent, and the device not reached again). A STOP gone out has reached the
// device only once its TCP acknowledged it on the channel it went out on
// (confirm(), from a writeMark() taken before it); one it has not, and one that
// could not go out, are owed to the device, and settleOwed() pays them on a
// later visit.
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

  // How long the device gets to acknowledge what a stop wrote (a few of its round trips even
  // across a slow Wi-Fi, and the kernel's first resends).
  static constexpr std::chrono::seconds confirmTimeout{5};
  // How long a visit waits for the device to answer the STOP it acknowledged (a device ends an
  // application in its own time): the command time-out of the manager's sessions.
  static constexpr std::chrono::seconds stopAnswerTimeout{10};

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
  // After a STOP that could not be sent: true when the session is connected again, by its own
  // recovery meanwhile or else by one connect of ours (which ends that recovery); false when that
  // connect failed, and the device counts as gone for the stop. A recovery backs off for up to
  // 30 s between attempts and never gives up, so the stop does not wait for it.
  static QCoro::Task<bool> reconnect(boost::asio::any_io_executor executor,
                                     std::shared_ptr<beamwright::CastSession> session);
  // Where the session's writes stand now, for confirm(); absent once the executor stopped.
  static QCoro::Task<std::optional<beamwright::CastSessionTypes::WriteMark>> writeMark(
      boost::asio::any_io_executor executor, std::shared_ptr<beamwright::CastSession> session);
  // True once the device's TCP acknowledged everything the session wrote since `since`, its STOPs
  // included, within confirmTimeout, on the channel each went out on. False otherwise, the channel
  // then reset, so that no STOP of it reaches the device later (after a tick of it, say): also when
  // the session gave a channel holding some of it up meanwhile (its heartbeat unanswered), which
  // threw that away. False too without a mark or when the executor stopped.
  static QCoro::Task<bool> confirm(boost::asio::any_io_executor executor,
                                   std::shared_ptr<beamwright::CastSession> session,
                                   std::optional<beamwright::CastSessionTypes::WriteMark> since);
  // One visit, on a session of its own, to a device a stop is owed to: connects, reads the
  // receiver's status and, when the application it runs is one of `ours` (session ids) and
  // `mayStop()`, asked right before the STOP, lets it go, STOPs it, confirms, and waits (up to
  // stopAnswerTimeout, by `sleep`) for the device to report it ended. True when the device answered
  // and nothing of ours runs there any more; false when it could not be reached, did not confirm,
  // or the STOP was not let go. Closes the session.
  static QCoro::Task<bool> settleOwed(boost::asio::any_io_executor executor, CastSleep sleep,
                                      std::shared_ptr<beamwright::CastSession> session, std::set<std::string> ours,
                                      std::function<bool()> mayStop);
  // Closes the session; never fails (the executor stopped is as good as closed).
  static QCoro::Task<> disconnect(boost::asio::any_io_executor executor,
                                  std::shared_ptr<beamwright::CastSession> session);
};

}  // namespace driftdial
