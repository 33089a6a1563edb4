#pragma once
// CastQuickPlayController: an application controller that can start playback
// from one request of its own kind (`QuickPlayRequest`): launch what is
// needed, hand over the content, and return once the receiver took it.
// Same threading as CastAppController.

#include "Beamwright/Public/Controllers/PlugIns/CastAppController.hpp"

namespace beamwright {

template <class QuickPlayRequestType>
class CastQuickPlayController : public CastAppController {
 public:
  using QuickPlayRequest = QuickPlayRequestType;

  virtual boost::asio::awaitable<void> quickPlay(QuickPlayRequest request, CastSession& session,
                                                 double timeoutSeconds) = 0;
};

}  // namespace beamwright
