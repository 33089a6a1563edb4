#pragma once
// CastSessionController: a namespace handler that also follows its session:
// it is told when it is registered and unregistered, and receives every
// connection event and state event while registered.
//
// The session's fan-outs call these on the session's executor and await
// each call; the three fan-outs are independent, so one controller may be
// inside several of these calls at once. None may throw; the defaults do
// nothing. The connection and state handlers carry their own names (not
// overloads of handle()) so an override of one hides none of the others.

#include "Beamwright/Public/Controllers/PlugIns/CastSessionNamespaceHandler.hpp"
#include "Beamwright/Public/Session/CastSessionConnectionTypes.hpp"
#include "Beamwright/Public/Session/CastSessionStateTypes.hpp"

namespace beamwright {

class CastSessionController : public CastSessionNamespaceHandler {
 public:
  virtual boost::asio::awaitable<void> didRegister(CastSession& session);
  virtual boost::asio::awaitable<void> willUnregister(CastSession& session);
  virtual boost::asio::awaitable<void> handleConnectionEvent(CastSessionTypes::ConnectionEvent event,
                                                             CastSession& session);
  virtual boost::asio::awaitable<void> handleStateEvent(CastSessionTypes::StateEvent event, CastSession& session);
};

}  // namespace beamwright
