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
// the device on a session of its own, retryDelays after the last visit ended,
// then every laterDelay, and at once when discovery reports it (wake()), and
// STOPs what runs there if it is ours by its session id
// (CastStopSequence::settleOwed). The first visit the device answers settles
// what is owed and calls onSettled. Nothing else ends it but end() (a tick of
// the device reached it) and the list's end: an outage however long leaves it
// owed. While a tick of the device is under way (isStarting), no visit STOPs
// anything there: what the tick's LAUNCH finds running is the tick's; a tick
// that fails leaves what is owed to the visits that follow.
//
// Owned by ChromecastManager, which decides what is owed and sets onSettled and
// isStarting; they are called on the main thread and capture the manager
// weakly. Owns what is
// owed, one entry a device, and each entry's wake token; a visit's session is
// made through `openSession`, which is copied at each visit's start and must
// hold nothing it does not own. Main thread only: sessions run on the cast
// executor and come back through CastBridge; the tasks hold the list through a
// QPointer and end without effect once it is gone. The destructor cancels the
// waits between visits.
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
  // Whether a tick of the device is under way: no visit STOPs anything there meanwhile.
  std::function<bool(const std::string& deviceKey)> isStarting;

  // Whether a stop the device did not confirm is still owed to it.
  bool owes(const std::string& deviceKey) const { return owed_.count(deviceKey) != 0; }
  // Whether a visit is under way.
  bool isBusy() const { return visitsRunning_ != 0; }

  // The device's stop ended with `sessionIDs` not confirmed: they are owed to it from now on.
  void owe(const std::string& deviceKey, const beamwright::CastDeviceDescriptor& device,
           std::set<std::string> sessionIDs);
  // Discovery reported the device (anew or again) where it is now: a stop owed to it is tried at
  // once, and every visit from now on goes there (a device back on the network may have another
  // address).
  void wake(const std::string& deviceKey, const beamwright::CastDeviceDescriptor& device);
  // Nothing is owed to the device any more: a tick reached it, and is the listener's word on it now.
  void end(const std::string& deviceKey);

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
  int visitsRunning_ = 0;
  // Counts a visit from its start to its end (while the list is there).
  using RunningVisit = CastRunningTask<CastOwedStops, &CastOwedStops::visitsRunning_>;
};

}  // namespace driftdial
