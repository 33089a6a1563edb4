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

#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Core/UnboundedStream.hpp"
#include "Beamwright/Public/Discovery/CastDiscoveryTypes.hpp"
#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"
#include "Beamwright/Public/Models/Media/CastMediaItem.hpp"
#include "Beamwright/Public/Session/CastSessionConfiguration.hpp"

namespace beamwright {
class CastDiscovery;
class CastSession;
}  // namespace beamwright

namespace driftdial {

// The application's one cast orchestrator: the Google Cast devices found on
// the local network (DNS-SD only, speaker groups included), one CastSession per
// device being cast to, the live stream cast to any number of them, their
// volumes, stop one and stop all. Every change of devices(), castingTo() or
// volumes() is reported through onChange.
//
// Main thread only: every member is called there and every task it starts
// runs its code there between awaits; the cast package's operations run on the
// cast executor and come back through CastBridge. Tasks hold the manager
// through a QPointer and end without effect once it is gone. onChange is set by
// the panel, must capture it weakly, and is called on the main thread.
//
// A device key is the raw text of the device's id; every map and set is keyed
// by it. castingTo() always equals the key set of the sessions.
class ChromecastManager final : public QObject {
  Q_OBJECT
 public:
  // Waits for `delay` on the main thread; the retry and launch waits go through it.
  using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds delay)>;

  // After LAUNCH, the first LOAD waits this long for the device to start its application.
  static constexpr std::chrono::milliseconds launchSettleDelay{800};
  // A LOAD refused for want of a running application is retried after this, doubling.
  static constexpr std::chrono::milliseconds firstLoadRetryDelay{600};
  static constexpr int maxLoadAttempts = 4;

  // The instance of the program, on the shared cast executor; never destroyed.
  static ChromecastManager& shared();

  // `discovery` lives on `castExecutor`, where every session is made too.
  ChromecastManager(boost::asio::any_io_executor castExecutor, std::shared_ptr<beamwright::CastDiscovery> discovery,
                    Sleep sleep = {});
  ~ChromecastManager() override;

  // What every session is made with: 10 s connect and command time-outs, 5 s
  // heartbeat, automatic recovery from 1 s, receiver and media restored.
  static beamwright::CastSessionTypes::Configuration sessionConfiguration();
  // The stream as a live item with generic metadata titled `title`; nullopt
  // when the URL is not one the cast package can carry.
  static std::optional<beamwright::CastMediaItem> mediaItem(const QUrl& url, const QString& title, bool isHLS);

  const std::vector<beamwright::CastDeviceDescriptor>& devices() const { return devices_; }
  const std::set<std::string>& castingTo() const { return castingTo_; }
  const std::map<std::string, float>& volumes() const { return volumes_; }

  std::function<void()> onChange;

  // Starts discovery once per run; a start that failed lets a later call try again.
  void startDiscoveryIfNeeded();
  void startCast(const QUrl& url, const QString& title, bool isHLS, const beamwright::CastDeviceDescriptor& device);
  void stopCast(const std::string& deviceKey);
  void stopAll();
  // Clamped to 0…1, stored and reported, and sent to the device when it has a session.
  void setVolume(float value, const std::string& deviceKey);

  // Whether a start is still connecting or launching for the device.
  bool isStarting(const std::string& deviceKey) const { return pendingStarts_.count(deviceKey) != 0; }

 private:
  using Event = beamwright::CastDiscoveryEvent;
  using Session = std::shared_ptr<beamwright::CastSession>;

  // One start between its call and the storing of its session: a second start
  // for the device only updates its item, a stop cancels it.
  struct PendingStart {
    beamwright::CastMediaItem item;
    bool cancelled = false;
  };

  void changed();
  void apply(const Event& event);
  // Ends a start still connecting; true when there was one.
  bool cancelPendingStart(const std::string& deviceKey);

  static QCoro::Task<> runDiscovery(QPointer<ChromecastManager> self);
  static QCoro::Task<> runEventLoop(QPointer<ChromecastManager> self,
                                    std::shared_ptr<beamwright::UnboundedStream<Event>> events);
  static QCoro::Task<> runStartCast(QPointer<ChromecastManager> self, beamwright::CastDeviceDescriptor device);
  static QCoro::Task<> runLoad(QPointer<ChromecastManager> self, std::string key, Session session,
                               beamwright::CastMediaItem item, bool afterLaunch);
  static QCoro::Task<bool> stopSessionInternal(QPointer<ChromecastManager> self, std::string key);
  static QCoro::Task<> runStopAll(QPointer<ChromecastManager> self);
  static QCoro::Task<> runSetVolume(boost::asio::any_io_executor executor, Session session, double level);
  static QCoro::Task<beamwright::CastRequestID> loadWithRetry(boost::asio::any_io_executor executor, Sleep sleep,
                                                              Session session, beamwright::CastMediaItem item);
  static QCoro::Task<> disconnect(boost::asio::any_io_executor executor, Session session);

  boost::asio::any_io_executor castExecutor_;
  std::shared_ptr<beamwright::CastDiscovery> discovery_;
  Sleep sleep_;
  std::vector<beamwright::CastDeviceDescriptor> devices_;
  std::set<std::string> castingTo_;
  std::map<std::string, float> volumes_;
  std::map<std::string, Session> sessions_;
  std::map<std::string, PendingStart> pendingStarts_;
  bool discoveryStarted_ = false;
  // The event loop's subscription; cancelled when the manager goes, which ends the loop.
  std::shared_ptr<beamwright::UnboundedStream<Event>> events_;
};

}  // namespace driftdial
