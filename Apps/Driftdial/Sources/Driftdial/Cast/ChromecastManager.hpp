#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"
#include "Beamwright/Public/Models/Media/CastMediaItem.hpp"
#include "Beamwright/Public/Session/CastSessionConfiguration.hpp"
#include "Driftdial/Cast/CastDeviceList.hpp"
#include "Driftdial/Cast/CastOwedStops.hpp"
#include "Driftdial/Cast/ChromecastManagerTypes.hpp"

namespace beamwright {
class CastDiscovery;
class CastSession;
}  // namespace beamwright

namespace platform {
class CancelToken;
}  // namespace platform

namespace driftdial {

struct CastLaunchedApp;

// The application's one cast orchestrator: the Google Cast devices found on
// the local network (DNS-SD only, speaker groups included), one CastSession per
// device being cast to, the live stream cast to any number of them, their
// volumes, stop one and stop all. Every change of devices(), castingTo(),
// volumes() or failures() is reported through onChange.
//
// A device is in castingTo() only while it plays: a refused launch or load, a
// launch the device does not finish in time, our application stopped on the
// device (also by a restart) or replaced by another sender's all end the cast,
// with the reason in failures() until the device's next start. After our
// LAUNCH, the default media receiver the device reports is ours, whether it
// came up new or already ran (a device keeps a running application's session),
// and so is the one the LAUNCH's answer names. A stop ends our own
// applications, by their session ids, and never another sender's: the one
// reported at once, then, until the device has answered every LAUNCH of ours
// still out (or the stop has waited CastLaunchedApp::launchWatch for them, by
// the manager's Sleep), each one those answers name; a STOP that could not be
// sent goes again each second within that bound, once the session is connected
// again, and the session closes only once every STOP went out or the device
// could not be reached again (gone for the stop; failures() then says so for an
// untick, as for a tick, unless a start was asked since). The device is out of
// castingTo() as soon as its stop begins, and a
// load still retrying sends no LOAD after that; a start asked meanwhile waits
// for that stop, unless the stop waits for the device to answer LAUNCHes: then
// the start begins at once, and its LAUNCH, which takes over what they still
// bring, ends the stop's wait (a start dropped before its LAUNCH leaves the
// stop waiting, so those applications are still stopped). The session taken
// over stays open until its LAUNCH is answered, and the start's own stop waits
// for that LAUNCH too.
//
// A STOP counts as delivered only once the device's TCP acknowledged it on the
// channel it went out on (CastStopSequence::confirm): a device gone from the
// network without a word acknowledges nothing. An untick whose STOPs the device
// did not confirm, or could not be sent to a device not reached again, leaves
// them owed to it: the row says the device did not answer (failures()), the
// channel is reset so that nothing of it arrives late, and the device is
// visited again (CastOwedStops: when), at once when discovery reports it; a
// visit that reaches it reads what runs there and STOPs it if it is ours by its
// session id. The untick's own attempt to reach the device again, and every
// visit, go where discovery last found the device (a device back on the
// network may have another address), whether before the untick or since. The
// first visit the device answers (and confirms such a STOP) settles what is
// owed, and the mark goes; until then the mark stays, also on the row of a
// device found again. A tick of the device holds the visits back while it
// starts, casts and stops; the device answering it (our LAUNCH answered, or a
// status reporting ours) ends what was owed; a tick that fails or is stopped
// before that leaves it owed, and the row marked (at once for a start stopped
// while it connects). A visit whose STOP went out before the tick came is let
// end before the tick's LAUNCH goes, as a LAUNCH keeps a running application,
// which the STOP would end right after: it waits for the device to acknowledge
// that STOP (CastStopSequence::confirmTimeout at most) and, only if it did, to
// report our application ended (CastStopSequence::stopAnswerTimeout at most, by
// the manager's Sleep). The manager's end ends what is owed too.
//
// The device list is CastDeviceList's, the launch and the status watch
// CastLaunchedApp's, the load with its retries and waits CastLoadSequence's,
// the STOPs and waits of a stop CastStopSequence's, the visits that pay what
// is owed CastOwedStops'; the manager owns the list and what is owed, keeps the
// casting state and decides.
//
// Main thread only: every member is called there and every task it starts
// runs its code there between awaits; the cast package's operations run on the
// cast executor and come back through CastBridge. Tasks hold the manager
// through a QPointer and end without effect once it is gone. onChange and
// onFailedBeforePlaying are set by the panel, must capture it weakly, and are
// called on the main thread.
//
// A device key is the raw text of the device's id; every map and set is keyed
// by it. castingTo() always equals the key set of the sessions.
class ChromecastManager final : public QObject {
  Q_OBJECT
 public:
  // Every timed wait of the manager goes through it.
  using Sleep = CastSleep;
  // Why a cast ended without the listener stopping it.
  using Failure = CastFailure;

  // Makes a device's session on the cast executor; tests hand in sessions built otherwise.
  using MakeSession = std::function<std::unique_ptr<beamwright::CastSession>(boost::asio::any_io_executor executor,
                                                                             beamwright::CastDeviceDescriptor device)>;

  // The instance of the program, on the shared cast executor; never destroyed.
  static ChromecastManager& shared();

  // `discovery` lives on `castExecutor`, where every session is made too.
  ChromecastManager(boost::asio::any_io_executor castExecutor, std::shared_ptr<beamwright::CastDiscovery> discovery,
                    Sleep sleep = {}, MakeSession makeSession = {});
  ~ChromecastManager() override;

  // What every session is made with: 10 s connect and command time-outs, 5 s
  // heartbeat, automatic recovery from 1 s, receiver and media restored.
  static beamwright::CastSessionTypes::Configuration sessionConfiguration();
  // The stream as a live item with generic metadata titled `title`; nullopt
  // when the URL is not one the cast package can carry.
  static std::optional<beamwright::CastMediaItem> mediaItem(const QUrl& url, const QString& title, bool isHLS);

  const std::vector<beamwright::CastDeviceDescriptor>& devices() const { return deviceList_.devices(); }
  // Why devices cannot be discovered (for the listener); absent while discovery runs.
  const std::optional<std::string>& discoveryFailure() const { return deviceList_.discoveryFailure(); }
  const std::set<std::string>& castingTo() const { return castingTo_; }
  const std::map<std::string, float>& volumes() const { return volumes_; }
  // Why each device's last cast ended without a stop, or why its stop could not reach it; cleared by
  // its next start or its removal.
  const std::map<std::string, Failure>& failures() const { return failures_; }

  std::function<void()> onChange;
  // Called, after onChange, when the last cast or start ends by a failure and no device has
  // played since the first of them began: the listener hears nothing anywhere.
  std::function<void()> onFailedBeforePlaying;

  // Starts discovery once per run; a start that failed lets a later call try again.
  void startDiscoveryIfNeeded();
  void startCast(const QUrl& url, const QString& title, bool isHLS, const beamwright::CastDeviceDescriptor& device);
  void stopCast(const std::string& deviceKey);
  void stopAll();
  // Clamped to 0…1, stored and reported, and sent to the device when it has a session.
  void setVolume(float value, const std::string& deviceKey);

  // Whether a stop the device did not confirm is still owed to it.
  bool owesStop(const std::string& deviceKey) const { return owedStops_.owes(deviceKey); }

  // Whether a start not stopped since is connecting, launching or waiting for a stop to end.
  bool isStarting(const std::string& deviceKey) const;
  // Nothing is cast and no start is under way: the next start is a first cast.
  bool isIdle() const;
  // Whether any of its device tasks (start, load, watch, stop, volume, a visit to a device owed a
  // stop) still runs. Sessions are torn down on the cast executor, so tests wait for this before
  // they stop theirs.
  bool isBusy() const { return tasksRunning_ != 0 || owedStops_.isBusy(); }

 private:
  using Session = std::shared_ptr<beamwright::CastSession>;
  using LaunchedApp = CastLaunchedApp;

  // One start between its call and the storing of its session: a second start
  // for the device only updates its item, a stop cancels it (and a start after
  // that revives it).
  struct PendingStart {
    beamwright::CastMediaItem item;
    beamwright::CastDeviceDescriptor device;
    bool cancelled = false;
    bool begun = false;  // its task runs (else it waits for the device's stop to end)
  };

  // A device's stop from its start to its end.
  struct StopUnderWay {
    // Ends the stop's wait for LAUNCHes still out: cancelled by a new start that takes them over.
    std::shared_ptr<platform::CancelToken> wait;
    std::shared_ptr<LaunchedApp> app;  // of the session it ends
    bool waitsForLaunch = false;       // waiting for the device to answer LAUNCHes (not sending STOPs, not closing)
    bool deviceRemoved = false;        // the device left the list meanwhile: no row to say how the stop ended
  };

  struct Cast {
    Session session;
    std::shared_ptr<LaunchedApp> app;
  };

  void changed();
  // A device left the network: its reason goes, and a start or cast to it ends.
  void deviceRemoved(const std::string& deviceKey);
  // Discovery reported the device (anew or again).
  void deviceFound(const std::string& deviceKey);
  // Where discovery last found the device; `otherwise` when it never did.
  beamwright::CastDeviceDescriptor whereFound(const std::string& deviceKey,
                                              const beamwright::CastDeviceDescriptor& otherwise) const;
  // Whether discovery last found the device at another address than `device`'s.
  bool foundElsewhere(const std::string& deviceKey, const beamwright::CastDeviceDescriptor& device) const;
  // The row of a device owed a stop says it did not answer, unless a start or cast of it, or a
  // reason of its own, says otherwise; true when that mark was set now.
  bool markIfOwed(const std::string& deviceKey);
  // A visit settled what was owed to the device: its row no longer says it did not answer.
  void owedStopSettled(const std::string& deviceKey);
  // Whether a visit to the device, owed a stop, must STOP nothing there: a start of it is under
  // way, it is cast to, or its cast's stop runs (what runs there may be that cast's own).
  bool holdsVisits(const std::string& deviceKey) const;
  // Ends a start still connecting; true when there was one.
  bool cancelPendingStart(const std::string& deviceKey);
  // After a device's stop (the one of `wait`): a start asked meanwhile begins, a cancelled one goes.
  void stopFinished(const std::string& deviceKey, const std::shared_ptr<platform::CancelToken>& wait);
  // The stop of `wait` begins or ends a wait for the device to answer LAUNCHes; a start asked
  // meanwhile begins as that wait begins.
  void stopWaitsForLaunches(const std::string& deviceKey, const std::shared_ptr<platform::CancelToken>& wait,
                            bool waits);
  // A cast or start just ended by `failure`: tells the listener's side when nothing plays anywhere.
  void failedBeforePlayingIfSo();
  // Ends the device's cast by `failure` if `session` is still the one cast to; called by the
  // launch and the watch of that session.
  static std::function<void(Failure)> endingOf(QPointer<ChromecastManager> self, std::string key, Session session);

  static QCoro::Task<> runStartCast(QPointer<ChromecastManager> self, beamwright::CastDeviceDescriptor device);
  static QCoro::Task<> runLaunch(QPointer<ChromecastManager> self, std::string key, Session session,
                                 std::shared_ptr<LaunchedApp> app);
  static QCoro::Task<> runLoad(QPointer<ChromecastManager> self, std::string key, Session session,
                               std::shared_ptr<LaunchedApp> app, beamwright::CastMediaItem item, bool afterLaunch);
  static QCoro::Task<> runWatch(QPointer<ChromecastManager> self, std::string key, Session session,
                                std::shared_ptr<LaunchedApp> app);
  // Takes the device out of the cast at once, then stops our applications on it and closes the session.
  static QCoro::Task<bool> stopSessionInternal(QPointer<ChromecastManager> self, std::string key,
                                               std::optional<Failure> failure = std::nullopt);
  static QCoro::Task<> runSetVolume(QPointer<ChromecastManager> self, Session session, double level);

  boost::asio::any_io_executor castExecutor_;
  CastDeviceList deviceList_;
  Sleep sleep_;
  MakeSession makeSession_;
  std::set<std::string> castingTo_;
  std::map<std::string, float> volumes_;
  std::map<std::string, Failure> failures_;
  std::map<std::string, Cast> sessions_;
  std::map<std::string, PendingStart> pendingStarts_;
  // Devices whose stop is still under way (their sessions are out of sessions_ already); the
  // latest one for a device when a start took over the launch an earlier one waited for.
  std::map<std::string, StopUnderWay> stopping_;
  // Where discovery last found each device, kept once it leaves the list: its owed stop goes there.
  std::map<std::string, beamwright::CastDeviceDescriptor> lastFound_;
  // A device played since the manager was last idle.
  bool played_ = false;
  int tasksRunning_ = 0;
  // Counts a device task from its start to its end (while the manager is there).
  using RunningTask = CastRunningTask<ChromecastManager, &ChromecastManager::tasksRunning_>;
  // After sleep_ and makeSession_, which its visits use.
  CastOwedStops owedStops_;
};

}  // namespace driftdial
