#pragma once
// CastMediaController: the media commands of a session. Media-namespace
// commands go to the running receiver application (the dispatcher's current
// application transport); the two volume commands go to "receiver-0". Each
// takes the session's next request id and returns it once the frame is
// written; replies are not examined (what the device did arrives as
// MEDIA_STATUS), except loadAndAwaitReply(), which waits for the device's
// answer to its LOAD. Commands that carry "mediaSessionId" fail with
// CastError::noActiveMediaSession, sending nothing and using no request id,
// while no media session id is known; every media-namespace command fails the
// same way while no application runs. Arguments are sent unchanged.
//
// The media session id is set by the status processor from each MEDIA_STATUS.
// Lives on the session's strand: commands may be awaited from any executor and
// run there; setMediaSessionID() and mediaSessionID() are called there.
// Create it with std::make_shared.

#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Models/Media/CastMediaControllerTypes.hpp"
#include "Beamwright/Public/Models/Media/CastMediaItem.hpp"
#include "Beamwright/Public/Models/Media/CastQueueItem.hpp"
#include "Beamwright/Public/Models/Media/CastTextTrackStyle.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace beamwright {

class CastCommandDispatcher;

class CastMediaController : public CastMediaControllerTypes, public std::enable_shared_from_this<CastMediaController> {
 public:
  CastMediaController(boost::asio::any_io_executor executor, std::shared_ptr<CastCommandDispatcher> dispatcher);

  boost::asio::awaitable<CastRequestID> getStatus();
  boost::asio::awaitable<CastRequestID> load(CastMediaItem item, LoadOptions options);
  // The same LOAD, ended by the device's reply: returns at its MEDIA_STATUS, throws
  // CastError::loadFailed or requestFailed when the device refuses (LOAD_FAILED,
  // INVALID_REQUEST), timeout after the command time-out, disconnected when the
  // channel goes first. With `application`, the LOAD goes to that application's
  // transport, whatever runs by then (another sender's application must never
  // get it); without, to the running one.
  boost::asio::awaitable<void> loadAndAwaitReply(CastMediaItem item, LoadOptions options,
                                                 std::optional<CastTransportID> application = std::nullopt);
  boost::asio::awaitable<CastRequestID> queueLoad(std::vector<CastQueueItem> items, QueueLoadOptions options);
  boost::asio::awaitable<CastRequestID> setVolume(double level);
  boost::asio::awaitable<CastRequestID> setMuted(bool muted);
  boost::asio::awaitable<CastRequestID> enableTextTrack(CastMediaTrackID id);
  // "activeTrackIds": [] — the key is sent, empty.
  boost::asio::awaitable<CastRequestID> disableTextTracks();
  boost::asio::awaitable<CastRequestID> setTextTrackStyle(CastTextTrackStyle style);
  boost::asio::awaitable<CastRequestID> play();
  boost::asio::awaitable<CastRequestID> pause();
  boost::asio::awaitable<CastRequestID> stop();
  // `resume`: true "PLAYBACK_START", false "PLAYBACK_PAUSE", absent no "resumeState".
  boost::asio::awaitable<CastRequestID> seek(double to, std::optional<bool> resume);
  boost::asio::awaitable<CastRequestID> setPlaybackRate(double rate);
  boost::asio::awaitable<CastRequestID> queueInsert(std::vector<CastQueueItem> items, QueueInsertOptions options);
  boost::asio::awaitable<CastRequestID> queueRemove(std::vector<CastQueueItemID> itemIDs, QueueRemoveOptions options);
  boost::asio::awaitable<CastRequestID> queueReorder(std::vector<CastQueueItemID> itemIDs, QueueReorderOptions options);
  // Absent items send no "items"; an empty list sends [].
  boost::asio::awaitable<CastRequestID> queueUpdate(std::optional<std::vector<CastQueueItem>> items,
                                                    QueueUpdateOptions options);
  boost::asio::awaitable<CastRequestID> queueNext();
  boost::asio::awaitable<CastRequestID> queuePrevious();

  void setMediaSessionID(std::optional<CastMediaSessionID> id) { mediaSessionID_ = std::move(id); }
  const std::optional<CastMediaSessionID>& mediaSessionID() const noexcept { return mediaSessionID_; }

 private:
  class Command;

  // Defined and used in the source file only.
  template <class Build>
  static std::shared_ptr<Command> withSession(Build build);
  template <class Request>
  static std::shared_ptr<Command> withoutSession(Request request);

  boost::asio::awaitable<CastRequestID> run(std::shared_ptr<Command> command);
  static boost::asio::awaitable<CastRequestID> perform(std::shared_ptr<CastMediaController> self,
                                                       std::shared_ptr<Command> command);

  boost::asio::any_io_executor executor_;
  std::shared_ptr<CastCommandDispatcher> dispatcher_;
  std::optional<CastMediaSessionID> mediaSessionID_;
};

}  // namespace beamwright
