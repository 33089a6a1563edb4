#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Beamwright/Public/Core/UnboundedStream.hpp"
#include "Beamwright/Public/Discovery/CastDiscoveryTypes.hpp"
#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"

namespace beamwright {
class CastDiscovery;
}  // namespace beamwright

namespace driftdial {

// The Google Cast devices the cast package's discovery finds: started once per
// run (a start that failed lets a later call try again), a copy of its table,
// then each of its events applied in turn; a device reported again keeps its
// place in the list, a new one goes at its end. A discovery that cannot run
// (no Avahi daemon, for one) is not an empty network: discoveryFailure() says
// why, the console says it once until discovery works again, and a later
// startIfNeeded() tries again; a start that works clears it. Once subscribed to
// the discovery's events, the list changes only by them, in the order they came.
//
// Owned by ChromecastManager, which sets onChange, onFound and onRemoved; they are called
// on the main thread and capture the manager weakly. Main thread only: the
// discovery lives on the cast executor and comes back through CastBridge; the
// list's tasks hold it through a QPointer and end without effect once it is gone.
class CastDeviceList final : public QObject {
  Q_OBJECT
 public:
  // `discovery` lives on `castExecutor`.
  CastDeviceList(boost::asio::any_io_executor castExecutor, std::shared_ptr<beamwright::CastDiscovery> discovery);
  ~CastDeviceList() override;

  const std::vector<beamwright::CastDeviceDescriptor>& devices() const { return devices_; }
  // Why discovery is not available, in words for the listener; absent while it runs.
  const std::optional<std::string>& discoveryFailure() const { return failure_; }

  // The list changed, but for a removal.
  std::function<void()> onChange;
  // A device left the list (which no longer holds it); its key is the raw text of its id.
  std::function<void(const std::string& deviceKey)> onRemoved;
  // Discovery reported a device, new or again (before onChange tells of it).
  std::function<void(const std::string& deviceKey)> onFound;

  void startIfNeeded();

 private:
  using Event = beamwright::CastDiscoveryEvent;

  static QCoro::Task<> runDiscovery(QPointer<CastDeviceList> self);
  static QCoro::Task<> runEventLoop(QPointer<CastDeviceList> self,
                                    std::shared_ptr<beamwright::UnboundedStream<Event>> events);
  void apply(const Event& event);
  void changed();
  // Records why discovery failed (absent: it works); a reason not yet said since
  // discovery last worked goes to the console. Answers whether what the listener
  // is shown changed.
  bool setFailure(std::optional<std::string> reason);

  boost::asio::any_io_executor castExecutor_;
  std::shared_ptr<beamwright::CastDiscovery> discovery_;
  std::vector<beamwright::CastDeviceDescriptor> devices_;
  bool started_ = false;
  std::optional<std::string> failure_;
  std::optional<std::string> loggedFailure_;
  // The event loop's subscription; cancelled when the list goes, which ends the loop.
  std::shared_ptr<beamwright::UnboundedStream<Event>> events_;
};

}  // namespace driftdial
