/*
 * Turns each media command into a Command, which is a flag plus a body builder, and runs it on the
 * controller's executor. There it reads the media session id if the command needs one, builds the
 * body, and sends it through the dispatcher to the current application. withSession builders get
 * the id read at that moment; withoutSession builders build their request at call time and ignore
 * the id. Volume commands skip Command and go through CastVolumeCommand. loadAndAwaitReply uses
 * the dispatcher's reply-awaiting send instead. queueNext and queuePrevious are queueUpdate with
 * no items and a jump of 1 or -1.
 */
#include "Beamwright/Public/Controllers/Media/CastMediaController.hpp"

#include "Beamwright/Internal/Commanding/CastCommandDispatcher.hpp"
#include "Beamwright/Internal/Commanding/CastVolumeCommand.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastMediaPayloadBuilder.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaCommands.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaQueue.hpp"
#include "Beamwright/Internal/Support/OnExecutor.hpp"

#include <functional>

namespace beamwright {

namespace asio = boost::asio;
namespace json = boost::json;
namespace Wire = CastWire::Media;

// One media-namespace command: whether it carries "mediaSessionId", and how
// its body is built from the media session id read on the strand.
class CastMediaController::Command {
 public:
  Command(bool needsMediaSession, std::function<json::value(CastMediaSessionID)> build)
      : needsMediaSession(needsMediaSession), build(std::move(build)) {}

  bool needsMediaSession;
  std::function<json::value(CastMediaSessionID)> build;
};

template <class Build>
std::shared_ptr<CastMediaController::Command> CastMediaController::withSession(Build build) {
  // The builder may return any wire request type; toJSON turns it into JSON here, so every
  // Command's build yields a json::value whatever the request type.
  return std::make_shared<CastMediaController::Command>(
      true, [build = std::move(build)](CastMediaSessionID id) { return json::value(toJSON(build(id))); });
}

template <class Request>
std::shared_ptr<CastMediaController::Command> CastMediaController::withoutSession(Request request) {
  // The request was built when the public method was called; the session id argument is never
  // read.
  return std::make_shared<CastMediaController::Command>(
      false, [request = std::move(request)](CastMediaSessionID) { return json::value(toJSON(request)); });
}

CastMediaController::CastMediaController(asio::any_io_executor executor,
                                         std::shared_ptr<CastCommandDispatcher> dispatcher)
    : executor_(std::move(executor)), dispatcher_(std::move(dispatcher)) {}

// perform is static and takes a shared_ptr to the controller, so the controller stays alive while
// the coroutine runs on the executor. shared_from_this needs the controller to be owned by a
// shared_ptr, which is why it is created with std::make_shared.
asio::awaitable<CastRequestID> CastMediaController::run(std::shared_ptr<Command> command) {
  return onExecutor(executor_, perform(shared_from_this(), std::move(command)));
}

asio::awaitable<CastRequestID> CastMediaController::perform(std::shared_ptr<CastMediaController> self,
                                                            std::shared_ptr<Command> command) {
  // Stays 0 for a command that needs no session; withoutSession builders do not read it.
  CastMediaSessionID mediaSessionID{0};
  if (command->needsMediaSession) {
    if (!self->mediaSessionID_) {
      // Thrown inside the coroutine on the executor, so the error reaches the awaiting caller
      // before anything is built or sent.
      throw CastError::noActiveMediaSession();
    }
    mediaSessionID = *self->mediaSessionID_;  // taken now: a later change does not affect this command
  }
  const json::value payload = command->build(mediaSessionID);
  // Awaiting the dispatcher's send returns the request id once the frame is written; no reply is
  // awaited.
  auto sending = self->dispatcher_->send(CastNamespace::media(), CastMessageTarget::currentApplication(), payload);
  co_return co_await std::move(sending);
}

asio::awaitable<CastRequestID> CastMediaController::getStatus() {
  return run(withoutSession(Wire::GetStatusRequest{}));
}

asio::awaitable<CastRequestID> CastMediaController::load(CastMediaItem item, LoadOptions options) {
  return run(withoutSession(CastMediaPayloadBuilder::load(item, options)));
}

asio::awaitable<void> CastMediaController::loadAndAwaitReply(CastMediaItem item, LoadOptions options,
                                                             std::optional<CastTransportID> application) {
  // The captureless coroutine lambda takes the dispatcher, request and target as parameters.
  // Parameters are copied into the coroutine frame, while captures would die with the temporary
  // lambda object before the coroutine finishes.
  auto dispatcher = dispatcher_;
  // The LOAD body is built now, on the caller's side, from `item` and `options`.
  auto request = CastMediaPayloadBuilder::load(item, options);
  // With a transport id, the LOAD is addressed to that transport even if another application has
  // started by the time it is sent.
  auto target =
      application ? CastMessageTarget::transport(std::move(*application)) : CastMessageTarget::currentApplication();
  return onExecutor(executor_,
                    [](std::shared_ptr<CastCommandDispatcher> dispatcher, Wire::LoadRequest request,
                       CastMessageTarget target) -> asio::awaitable<void> {
                      // The reply is still offered to the status processor, so a MEDIA_STATUS answer is stored as
                      // usual.
                      auto exchange = dispatcher->sendAndAwaitReply(CastNamespace::media(), target, request);
                      co_await std::move(exchange);
                    }(std::move(dispatcher), std::move(request), std::move(target)));
}

asio::awaitable<CastRequestID> CastMediaController::queueLoad(std::vector<CastQueueItem> items,
                                                              QueueLoadOptions options) {
  return run(withoutSession(CastMediaPayloadBuilder::queueLoad(items, options)));
}

asio::awaitable<CastRequestID> CastMediaController::setVolume(double level) {
  // Volume commands need no media session and are not wrapped in Command.
  return onExecutor(executor_, CastVolumeCommand::setLevel(dispatcher_, level));
}

asio::awaitable<CastRequestID> CastMediaController::setMuted(bool muted) {
  return onExecutor(executor_, CastVolumeCommand::setMuted(dispatcher_, muted));
}

asio::awaitable<CastRequestID> CastMediaController::enableTextTrack(CastMediaTrackID id) {
  return run(withSession([id](CastMediaSessionID session) {
    Wire::EditTracksInfoRequest request;
    request.mediaSessionId = session;
    // A list of exactly one id; disableTextTracks below sends the same request with an empty list.
    request.activeTrackIds = std::vector<CastMediaTrackID>{id};
    return request;
  }));
}

asio::awaitable<CastRequestID> CastMediaController::disableTextTracks() {
  return run(withSession([](CastMediaSessionID session) {
    Wire::EditTracksInfoRequest request;
    request.mediaSessionId = session;
    request.activeTrackIds = std::vector<CastMediaTrackID>{};
    return request;
  }));
}

asio::awaitable<CastRequestID> CastMediaController::setTextTrackStyle(CastTextTrackStyle style) {
  return run(withSession([style = std::move(style)](CastMediaSessionID session) {
    return CastMediaPayloadBuilder::textTrackStyle(style, session);
  }));
}

asio::awaitable<CastRequestID> CastMediaController::play() {
  // Designated initialisers fill only mediaSessionId; the other fields keep their defaults.
  return run(withSession([](CastMediaSessionID session) { return Wire::PlayRequest{.mediaSessionId = session}; }));
}

asio::awaitable<CastRequestID> CastMediaController::pause() {
  return run(withSession([](CastMediaSessionID session) { return Wire::PauseRequest{.mediaSessionId = session}; }));
}

asio::awaitable<CastRequestID> CastMediaController::stop() {
  return run(withSession([](CastMediaSessionID session) { return Wire::StopRequest{.mediaSessionId = session}; }));
}

asio::awaitable<CastRequestID> CastMediaController::seek(double to, std::optional<bool> resume) {
  return run(withSession([to, resume](CastMediaSessionID session) {
    Wire::SeekRequest request;
    request.mediaSessionId = session;
    request.currentTime = to;
    if (resume) {
      request.resumeState = *resume ? Wire::ResumeState::playbackStart : Wire::ResumeState::playbackPause;
    }
    return request;
  }));
}

asio::awaitable<CastRequestID> CastMediaController::setPlaybackRate(double rate) {
  return run(withSession([rate](CastMediaSessionID session) {
    Wire::SetPlaybackRateRequest request;
    request.mediaSessionId = session;
    request.playbackRate = rate;
    return request;
  }));
}

asio::awaitable<CastRequestID> CastMediaController::queueInsert(std::vector<CastQueueItem> items,
                                                                QueueInsertOptions options) {
  // `items` and `options` are moved into the builder, which reads them on the executor at send
  // time together with the id read there.
  return run(withSession([items = std::move(items), options](CastMediaSessionID session) {
    return CastMediaPayloadBuilder::queueInsert(items, session, options);
  }));
}

asio::awaitable<CastRequestID> CastMediaController::queueRemove(std::vector<CastQueueItemID> itemIDs,
                                                                QueueRemoveOptions options) {
  return run(withSession([itemIDs = std::move(itemIDs), options](CastMediaSessionID session) {
    Wire::QueueRemoveRequest request;
    request.mediaSessionId = session;
    // Each option field is copied into the request unchanged, whether or not it is set.
    request.currentItemId = options.currentItemID;
    request.currentTime = options.currentTime;
    request.itemIds = itemIDs;
    return request;
  }));
}

asio::awaitable<CastRequestID> CastMediaController::queueReorder(std::vector<CastQueueItemID> itemIDs,
                                                                 QueueReorderOptions options) {
  return run(withSession([itemIDs = std::move(itemIDs), options](CastMediaSessionID session) {
    Wire::QueueReorderRequest request;
    request.mediaSessionId = session;
    request.currentItemId = options.currentItemID;
    request.currentTime = options.currentTime;
    request.insertBefore = options.insertBeforeItemID;
    request.itemIds = itemIDs;
    return request;
  }));
}

asio::awaitable<CastRequestID> CastMediaController::queueUpdate(std::optional<std::vector<CastQueueItem>> items,
                                                                QueueUpdateOptions options) {
  return run(withSession([items = std::move(items), options](CastMediaSessionID session) {
    return CastMediaPayloadBuilder::queueUpdate(items, session, options);
  }));
}

asio::awaitable<CastRequestID> CastMediaController::queueNext() {
  QueueUpdateOptions options;
  // A jump of 1 with std::nullopt items: the QUEUE_UPDATE carries no "items" key and only moves
  // within the queue.
  options.jump = 1;
  return queueUpdate(std::nullopt, options);
}

asio::awaitable<CastRequestID> CastMediaController::queuePrevious() {
  QueueUpdateOptions options;
  // A jump of -1 moves back one item, again without "items".
  options.jump = -1;
  return queueUpdate(std::nullopt, options);
}

}  // namespace beamwright
