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

#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Core/UnboundedStream.hpp"
#include "Beamwright/Public/Session/CastSessionStateTypes.hpp"
#include "Driftdial/Cast/ChromecastManagerTypes.hpp"

namespace beamwright {
class CastSession;
}  // namespace beamwright

namespace driftdial {

// What the device reported about the application our LAUNCH started, as one
// session's receiver statuses tell it, and the two tasks that learn it: the
// LAUNCH with its answer, and the watch over the statuses. After our LAUNCH,
// the default media receiver the device reports is ours, whether it came up
// new or already ran (a device keeps a running application's session); ours is
// gone when the device refuses the LAUNCH, or reports another application or
// none in its place. The LAUNCH's own answer names the application it started
// or kept, which may come later than the one reported (a device that handles
// LAUNCHes in turn starts a new one for a LAUNCH whose application was stopped
// while it waited its turn); that one is ours too.
//
// One per session, made before its LAUNCH and shared by that session's tasks
// (launch, load, watch, stop). Main thread only: its fields change there,
// between the awaits of those tasks; the session's operations run on the cast
// executor through CastBridge. The `ended` callbacks of launch() and watch(),
// and onStarted, are called on the main thread while the task runs; they must
// capture their owner weakly.
struct CastLaunchedApp {
  using StateEvents = beamwright::UnboundedStream<beamwright::CastSessionTypes::StateEvent>;
  using Session = std::shared_ptr<beamwright::CastSession>;
  using Ended = std::function<void(CastFailure failure)>;

  // A load whose retries are spent waits for our application until this long after the LAUNCH.
  static constexpr std::chrono::seconds launchReportDeadline{10};
  // The LAUNCH's answer is awaited this long: a device may still start the application well after
  // a load gave up on it, and a stop keeps the session until then to stop what it brings.
  static constexpr std::chrono::seconds launchWatch{30};

  // Ours: the default media receiver the device reports once our LAUNCH is on its way, and the
  // transport our LOAD goes to.
  std::optional<beamwright::CastAppSessionID> sessionID;
  std::optional<beamwright::CastTransportID> transportID;
  std::optional<CastFailure> gone;                  // ours was refused, or ran and runs no more
  std::shared_ptr<platform::CancelToken> reported;  // cancelled once sessionID or gone is known
  std::shared_ptr<StateEvents> events;              // the watch; cancelled when the session closes
  // The default media receiver our LAUNCH's answer names.
  std::optional<beamwright::CastAppSessionID> launched;
  // Cancelled once the LAUNCH is done with: answered, refused, not sent, its session closed, or
  // launchWatch passed.
  std::shared_ptr<platform::CancelToken> answered;
  // A later start of ours took this launch over: what it still brings is that start's to stop.
  bool handedOver = false;
  // The launches of earlier sessions this one took over, theirs included: ours to stop too.
  std::vector<std::shared_ptr<CastLaunchedApp>> inherited;
  // Session ids the stops of this launch and of those it took over have STOPped: shared along the
  // chain, so that a later stop does not STOP again what an earlier one ended.
  std::shared_ptr<std::set<std::string>> stopped = std::make_shared<std::set<std::string>>();
  // Called once, when the device first tells that ours runs: the LAUNCH's answer names it, or a
  // status reports it (the device answered the start). Set before the LAUNCH.
  std::function<void()> onStarted;

  // Whether the device told what became of our LAUNCH: ours runs, or it went.
  bool isSettled() const { return sessionID || gone; }
  // This LAUNCH and every one it took over are done with.
  bool allAnswered() const;

  // Subscribes to the session's statuses, before the LAUNCH so that the status reporting ours
  // is seen. Throws when the cast executor stopped.
  static QCoro::Task<std::shared_ptr<CastLaunchedApp>> watching(boost::asio::any_io_executor executor, Session session);
  // Operations for onCastExecutor: the session's status events from now on, and the next receiver
  // status among them (null at their end, or once they are cancelled). Shared, not by value: a
  // large value in asio's spawn frame sets off g++ 12's false -Wmismatched-new-delete.
  static boost::asio::awaitable<std::shared_ptr<StateEvents>> statuses(Session session);
  static boost::asio::awaitable<std::shared_ptr<const beamwright::CastReceiverStatus>> nextStatus(
      std::shared_ptr<StateEvents> events);
  // Sends our LAUNCH and waits for its answer, up to launchWatch, then cancels `answered`. A
  // refusal, or a LAUNCH that could not be sent, while nothing is known yet makes ours gone and
  // calls `ended`; no answer in time says nothing more.
  static QCoro::Task<> launch(boost::asio::any_io_executor executor, Session session,
                              std::shared_ptr<CastLaunchedApp> app, Ended ended);
  // Reads the statuses until the subscription ends; calls `ended` when ours goes.
  static QCoro::Task<> watch(boost::asio::any_io_executor executor, std::shared_ptr<CastLaunchedApp> app, Ended ended);

  // What one receiver status tells: the failure when ours just went, nothing otherwise.
  std::optional<CastFailure> apply(const beamwright::CastReceiverStatus& status);

 private:
  // Calls onStarted the first time ours is known to run.
  void startedIfSo();
  bool toldStarted_ = false;
};

}  // namespace driftdial
