#pragma once
// CastYouTubeMDXWebSession: the YouTube lounge web session of one YouTube controller.
// It trades the receiver's screen id for a lounge token, binds a lounge session (SID
// and gsessionid) and posts the session requests that set or change the receiver's play
// queue, counting requests as the service expects ("RID", the "reqN" form prefix). A
// session request answered 400 or 404 (the lounge session expired) is bound afresh and
// sent once more.
//
// State lives on the owner's strand: every operation runs there, whatever executor awaits
// it, and the web session must outlive each awaited operation. The strand is free while a POST is in flight, so another
// call may change the state meanwhile; each step works on the state as it finds it. Holds no connection between
// requests.

#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeHTTPClient.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace beamwright {

class CastYouTubeMDXWebSession {
 public:
  // The YouTube web origin: the host of the lounge endpoints and of the "Origin" header.
  static constexpr const char* defaultWebOrigin = "https://www.youtube.com";

  // `webOrigin` is scheme and authority without a final "/" (tests point it at loopback).
  CastYouTubeMDXWebSession(boost::asio::any_io_executor executor, std::shared_ptr<CastYouTubeHTTPClient> httpClient,
                           double timeoutSeconds, std::string webOrigin = defaultWebOrigin);

  // A different value (none included) clears token and session.
  boost::asio::awaitable<void> updateScreenID(std::optional<std::string> screenID);
  boost::asio::awaitable<void> reset();
  boost::asio::awaitable<void> setTimeout(double seconds);

  boost::asio::awaitable<void> getLoungeToken();
  boost::asio::awaitable<void> bind();
  // The "setPlaylist" session request; the caller has just fetched a token and bound.
  boost::asio::awaitable<void> initializeQueue(std::string videoID, std::string playlistID,
                                               std::string startTimeSeconds);
  // Binds afresh (fetching a token first unless token, SID and gsessionid are all known),
  // then posts the session request with `action` ("addVideo", "clearPlaylist", …).
  boost::asio::awaitable<void> queueAction(std::string videoID, std::string action);

  // The controller's calls: each checks a video id ("videoID") before any request.
  // playVideo fetches a token, binds and sets the playlist (an absent playlist id is sent
  // empty); the queue operations post "addVideo", "insertVideo", "removeVideo" and
  // "clearPlaylist" (without a video id) through queueAction.
  boost::asio::awaitable<void> playVideo(std::string videoID, std::optional<std::string> playlistID,
                                         std::string startTimeSeconds);
  boost::asio::awaitable<void> addToQueue(std::string videoID);
  boost::asio::awaitable<void> playNext(std::string videoID);
  boost::asio::awaitable<void> removeVideo(std::string videoID);
  boost::asio::awaitable<void> clearPlaylist();

  // Throws CastError::invalidArgument("<name> must not be empty") for a value that is
  // empty after trimming white space.
  static void requireNonEmpty(const std::string& value, const std::string& name);

  // What the session holds now, for the owner's and tests' eyes.
  struct State {
    std::optional<std::string> screenID;
    std::optional<std::string> loungeToken;
    std::optional<std::string> gsessionID;
    std::optional<std::string> sid;
    std::int64_t rid = 0;
    std::int64_t requestCount = 0;
    double timeout = 0;

    friend bool operator==(const State&, const State&) = default;
  };
  boost::asio::awaitable<State> state();

 private:
  boost::asio::awaitable<void> getLoungeTokenOnStrand();
  boost::asio::awaitable<void> bindOnStrand();
  boost::asio::awaitable<void> checkedQueueAction(std::string videoID, std::string action);
  boost::asio::awaitable<void> postSessionRequest(std::map<std::string, std::string> form);
  boost::asio::awaitable<CastYouTubeHTTPResponse> doPost(CastYouTubeHTTPRequest request, bool sessionRequest);
  std::map<std::string, std::string> formatSessionRequestForm(const std::map<std::string, std::string>& form) const;
  CastYouTubeHTTPRequest refreshSessionRequestQuery(CastYouTubeHTTPRequest request) const;
  std::map<std::string, std::string> commonHeaders() const;
  std::map<std::string, std::string> loungeHeaders() const;
  void clearSession();

  boost::asio::any_io_executor executor_;
  std::shared_ptr<CastYouTubeHTTPClient> httpClient_;
  std::string webOrigin_;
  State state_;
};

}  // namespace beamwright
