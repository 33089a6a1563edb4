#pragma once
// CastStatusMessageProcessor: turns the device's status messages into the
// session's state. It reads "type" first (any namespace), then applies
// RECEIVER_STATUS (receiver namespace), MEDIA_STATUS (media namespace) and the
// multizone messages: it stores the mapped status in the state store (which
// emits its event) and keeps the dispatcher's current application transport id
// and the media controller's media session id current. apply() is true for
// those seven messages, false for any other message with a text "type"; a
// payload that is not a JSON object throws the decoder's error, one without a
// text "type" throws CastError::invalidResponse, and a status that does not
// decode throws and changes nothing.
//
// Lives on the session's strand: apply() is called there, one message at a
// time. The clock stamps every status's lastUpdated (injected by tests).

#include "Beamwright/Internal/Commanding/CastCommandDispatcher.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastInboundMessage.hpp"
#include "Beamwright/Internal/Session/CastSessionStateStore.hpp"
#include "Beamwright/Public/Controllers/Media/CastMediaController.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace beamwright {

class CastStatusMessageProcessor {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  CastStatusMessageProcessor(
      std::shared_ptr<CastSessionStateStore> stateStore, std::shared_ptr<CastCommandDispatcher> dispatcher,
      std::shared_ptr<CastMediaController> mediaController,
      Clock now = [] { return std::chrono::system_clock::now(); });

  bool apply(const CastInboundMessage& message);

 private:
  static std::string decodeMessageType(std::string_view payload);

  void applyReceiverStatus(std::string_view payload);
  void applyMediaStatus(std::string_view payload);
  void applyMultizoneStatus(std::string_view payload);
  void applyDeviceChange(std::string_view payload, bool removed);
  void applyCastingGroups(std::string_view payload);

  std::shared_ptr<CastSessionStateStore> stateStore_;
  std::shared_ptr<CastCommandDispatcher> dispatcher_;
  std::shared_ptr<CastMediaController> mediaController_;
  Clock now_;
};

}  // namespace beamwright
