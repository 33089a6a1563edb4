#pragma once
// CastMultizoneController: the multizone requests of a session (member status
// and casting groups, both to "receiver-0") and the session's last multizone
// status as its state store holds it. Commands return their request id once
// written; the answers reach the state store as status messages.
//
// Holds the session's dispatcher and state store. Operations may be awaited
// from any executor: they run on the session's strand.

#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Models/Device/CastMultizoneStatus.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>

namespace beamwright {

class CastCommandDispatcher;
class CastSessionStateStore;

class CastMultizoneController {
 public:
  CastMultizoneController(boost::asio::any_io_executor executor, std::shared_ptr<CastCommandDispatcher> dispatcher,
                          std::shared_ptr<CastSessionStateStore> stateStore);

  boost::asio::awaitable<CastRequestID> getStatus();
  boost::asio::awaitable<CastRequestID> getCastingGroups();
  // A copy of the stored status; absent before any multizone message was applied.
  boost::asio::awaitable<std::optional<CastMultizoneStatus>> status();

 private:
  boost::asio::any_io_executor executor_;
  std::shared_ptr<CastCommandDispatcher> dispatcher_;
  std::shared_ptr<CastSessionStateStore> stateStore_;
};

}  // namespace beamwright
