#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <boost/asio/any_io_executor.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"
#include "Driftdial/Cast/ChromecastManagerTypes.hpp"

namespace beamwright {
class CastSession;
}  // namespace beamwright

namespace platform {
class CancelToken;
}  // namespace platform

namespace driftdial {

// The STOPs an untick left owed to devices (not confirmed by the device, or not
// sent to a device not reached again), and the task that pays each: it visits
// the device on a session of its own, where discovery last found it,
// retryDelays after the last visit ended, then every laterDelay, and at once
// when discovery reports it (wake()), and STOPs what runs there if it is ours
// by its session id (CastStopSequence::settleOwed). The first visit the device
// answers settles what is owed and calls onSettled. Nothing else ends it but
// end() (the device answered a tick of it) and the list's end: an outage
// however long leaves it owed. While the device's visits are held (isHeld: a
// tick of it under way, a cast of it, or that cast's stop), no
// visit STOPs anything there: what the tick's LAUNCH finds running is the
// tick's; a tick that fails leaves what is owed to the visits that follow. A
// visit whose STOP went out before the tick came is the one a tick must let
// end before its LAUNCH (stopsOver()).
//
// Owned by ChromecastManager, which decides what is owed and sets onSettled and
// isHeld; they are called on the main thread and capture the manager weakly.
// Owns what is owed, one entry a device, each entry's wake token, and the
// token of each visit whose STOP is under way; a visit's session is made
// through `openSession`, which is copied at each visit's start and must hold
// nothing it does not own. Main thread only: sessions run on the cast executor
// and come back through CastBridge; the tasks hold the list through a QPointer
// and end without effect once it is gone. The destructor cancels the waits
// between visits.
class CastOwedStops final : public QObject {
  Q_OBJECT
 public:
  using Session = std::shared_ptr<beamwright::CastSession>;
  // Makes a session to the device on the cast executor; throws when it cannot.
  using OpenSession = std::function<QCoro::Task<Session>(beamwright::CastDeviceDescriptor device)>;

  // The pauses before the first visits to a device owed a stop, about five minutes in all (each
  // visit's connect may take its own 10 s besides), and between the later ones.
  static constexpr std::array<std::chrono::seconds, 9> retryDelays{
      std::chrono::seconds(2),  std::chrono::seconds(5),  std::chrono::seconds(10),
      std::chrono::seconds(20), std::chrono::seconds(30), std::chrono::seconds(60),
      std::chrono::seconds(60), std::chrono::seconds(60), std::chrono::seconds(60)};
  static constexpr std::chrono::minutes laterDelay{3};

  // The visits' sessions and waits run on `castExecutor` and by `sleep`.
  CastOwedStops(boost::asio::any_io_executor castExecutor, CastSleep sleep, OpenSession openSession);
  ~CastOwedStops() override;

  // A visit settled what was owed to the device (which is owed nothing any more).
  std::function<void(const std::string& deviceKey)> onSettled;
  // Whether the device's visits are held (a tick of it under way, say): no visit STOPs anything there meanwhile.
  std::function<bool(const std::string& deviceKey)> isHeld;

  // Whether a stop the device did not confirm is still owed to it.
  bool owes(const std::string& deviceKey) const { return owed_.count(deviceKey) != 0; }
  // The session ids owed to the device (none when nothing is).
  std::set<std::string> owedTo(const std::string& deviceKey) const;
  // Whether a visit is under way.
  bool isBusy() const { return visitsRunning_ != 0; }
  // Whether a visit's STOP to the device went out, or is about to, and that visit has not ended.
  bool isStopping(const std::string& deviceKey) const { return stopping_.count(deviceKey) != 0; }
  // Returns once no visit's STOP to the device is under way (at once when none is): the device has
  // answered it, or the visit gave up on it.
  QCoro::Task<> stopsOver(std::string deviceKey);

  // The device's stop ended with `sessionIDs` not confirmed: they are owed to it from now on, at
  // `device` (where discovery last found it), with what was owed to it already.
  void owe(const std::string& deviceKey, const beamwright::CastDeviceDescriptor& device,
           std::set<std::string> sessionIDs);
  // Discovery reported the device (anew or again) where it is now: a stop owed to it is tried at
  // once, and every visit from now on goes there (a device back on the network may have another
  // address).
  void wake(const std::string& deviceKey, const beamwright::CastDeviceDescriptor& device);
  // The device answered a tick that took over what ran there when `sessionIDs` were owed to it:
  // they are owed no more (what was owed since stays owed).
  void end(const std::string& deviceKey, const std::set<std::string>& sessionIDs);
  // One visit to `device` for `ours` (session ids), as the visits make them: a session of its own
  // through `openSession`, then CastStopSequence::settleOwed with `mayStop`. True when the device
  // answered and nothing of ours runs there any more; false too when no session could be made
  // (logged). Holds nothing of the list: it may go meanwhile.
  QCoro::Task<bool> visit(beamwright::CastDeviceDescriptor device, std::set<std::string> ours,
                          std::function<bool()> mayStop) const;

 private:
  // What an untick left owed to a device, from its stop's end until settled or ticked again.
  struct Owed {
    beamwright::CastDeviceDescriptor device;  // where the visits go: as the stop left it, or as last found
    std::set<std::string> sessionIDs;         // ours: STOPped wherever one of them still runs
    // Cancelled when discovery reports the device: the next visit goes at once.
    std::shared_ptr<platform::CancelToken> wake;
  };

  // Visits the device until what is owed to it is settled or owed no more.
  static QCoro::Task<> run(QPointer<CastOwedStops> self, std::string key, std::shared_ptr<Owed> owed);

  boost::asio::any_io_executor castExecutor_;
  CastSleep sleep_;
  OpenSession openSession_;
  std::map<std::string, std::shared_ptr<Owed>> owed_;
  // Per device, cancelled when the visit whose STOP is under way there ends.
  std::map<std::string, std::shared_ptr<platform::CancelToken>> stopping_;
  int visitsRunning_ = 0;
  // Counts a visit from its start to its end (while the list is there).
  using RunningVisit = CastRunningTask<CastOwedStops, &CastOwedStops::visitsRunning_>;
};

}  // namespace driftdial
