#include "Driftdial/Cast/CastDeviceList.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

// Qt's `emit` keyword is a macro; the cast package names a member so.
#pragma push_macro("emit")
#undef emit
#include "Beamwright/Public/Discovery/CastDiscovery.hpp"
#pragma pop_macro("emit")
#include "Driftdial/Cast/CastBridge.hpp"
#include "Driftdial/Support/AppLogging.hpp"

namespace driftdial {

namespace {

// Named awaits throughout: g++ 12 co_await trap (Beamwright's RaceFirst.hpp).

template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// The cast package's reason, said for a listener where it is known.
std::string failureReason(const std::string& message) {
  // Avahi's text for a client that finds no daemon on the system bus.
  if (message == "Daemon not running") return "the Avahi daemon is not running";
  return message.empty() ? std::string("unknown error") : message;
}

std::string failureReason(const std::exception& error) {
  const auto* cast = dynamic_cast<const beamwright::CastError*>(&error);
  return failureReason(cast != nullptr ? cast->message() : std::string(error.what()));
}

}  // namespace

CastDeviceList::CastDeviceList(boost::asio::any_io_executor castExecutor,
                               std::shared_ptr<beamwright::CastDiscovery> discovery)
    : castExecutor_(std::move(castExecutor)), discovery_(std::move(discovery)) {}

CastDeviceList::~CastDeviceList() {
  // Ends the loop's wait; its task then finds the list gone.
  if (events_) events_->cancel();
}

void CastDeviceList::changed() {
  if (onChange) onChange();
}

bool CastDeviceList::setFailure(std::optional<std::string> reason) {
  if (reason == failure_) return false;
  // Said once a failure: retries that fail the same way stay quiet, also when a
  // start went through before the browse failed again (as it does without the
  // Avahi daemon), until discovery has found a device.
  if (reason && reason != loggedFailure_) {
    qCWarning(lcCast).noquote() << "cast device discovery is not available:" << QString::fromStdString(*reason);
    loggedFailure_ = reason;
  }
  failure_ = std::move(reason);
  return true;
}

void CastDeviceList::startIfNeeded() {
  if (started_) return;
  started_ = true;
  runDiscovery(this);
}

QCoro::Task<> CastDeviceList::runDiscovery(QPointer<CastDeviceList> self) {
  if (!self) co_return;
  const auto executor = self->castExecutor_;
  const auto discovery = self->discovery_;
  // Once subscribed, the list learns every change from the events, in order: the
  // start's outcome and a read of the state or table could be older than an event
  // the loop applies meanwhile, so only a list not yet subscribed uses them.
  try {
    auto starting = onCastExecutor(executor, [discovery] { return discovery->startIfNeeded(); });
    co_await std::move(starting);
  } catch (const std::exception& error) {
    if (!self || self->events_) co_return;
    self->started_ = false;
    // Each retry that fails the same way changes nothing on screen.
    if (self->setFailure(failureReason(error))) self->changed();
    co_return;
  }
  if (!self || self->events_) co_return;
  // Subscribe before reading the state and copying the table: a failure or device
  // reported in between then still arrives as an event (applying it twice changes nothing).
  std::shared_ptr<beamwright::UnboundedStream<Event>> events;
  beamwright::CastDiscoveryState state;
  std::vector<beamwright::CastDeviceDescriptor> devices;
  try {
    auto subscribing = onCastExecutor(executor, [discovery] { return discovery->events(); });
    events = std::make_shared<beamwright::UnboundedStream<Event>>(co_await std::move(subscribing));
    auto reading = onCastExecutor(executor, [discovery] { return discovery->state(); });
    state = co_await std::move(reading);
    auto listing = onCastExecutor(executor, [discovery] { return discovery->devices(); });
    devices = co_await std::move(listing);
  } catch (const std::exception& error) {
    qCWarning(lcCast) << "cast discovery unreadable:" << error.what();
    co_return;
  }
  if (!self) co_return;
  self->devices_ = std::move(devices);
  // A browse that failed right after its start (Avahi reports a missing daemon so).
  if (state.kind() == beamwright::CastDiscoveryState::Kind::failed && state.error()) {
    self->started_ = false;
    self->setFailure(failureReason(*state.error()));
  } else {
    self->setFailure(std::nullopt);
  }
  self->changed();
  if (!self) co_return;
  self->events_ = events;
  runEventLoop(self, std::move(events));
}

QCoro::Task<> CastDeviceList::runEventLoop(QPointer<CastDeviceList> self,
                                           std::shared_ptr<beamwright::UnboundedStream<Event>> events) {
  if (!self) co_return;
  const auto executor = self->castExecutor_;
  for (;;) {
    std::optional<Event> event;
    try {
      auto next = onCastExecutor(executor, [events] { return events->next(); });
      event = co_await std::move(next);
    } catch (const std::exception&) {
      co_return;  // the executor stopped
    }
    if (!self || !event) co_return;
    self->apply(*event);
  }
}

void CastDeviceList::apply(const Event& event) {
  std::visit(Overloaded{
                 [this](const Event::DeviceUpserted& upserted) {
                   loggedFailure_.reset();  // discovery works: a new failure is news
                   auto known = std::find_if(
                       devices_.begin(), devices_.end(),
                       [&](const beamwright::CastDeviceDescriptor& device) { return device.id == upserted.device.id; });
                   if (known != devices_.end()) {
                     *known = upserted.device;
                   } else {
                     devices_.push_back(upserted.device);
                   }
                   if (onFound) onFound(upserted.device.id.rawValue());
                   changed();
                 },
                 [this](const Event::DeviceRemoved& removed) {
                   std::erase_if(devices_, [&](const beamwright::CastDeviceDescriptor& device) {
                     return device.id == removed.id;
                   });
                   if (onRemoved) onRemoved(removed.id.rawValue());
                 },
                 [this](const Event::Error& failed) {
                   // Discovery has stopped: the next startIfNeeded() tries again.
                   started_ = false;
                   if (setFailure(failureReason(failed.error))) changed();
                 },
                 [this](const Event::Started&) {
                   if (setFailure(std::nullopt)) changed();
                 },
                 [](const auto&) {},
             },
             event.value);
}

}  // namespace driftdial
