#pragma once

#include <string>

#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"

namespace platform::testing {

// An endless internet-radio stream on loopback: every GET gets "200 OK" with
// audio/mpeg and the given MP3 frames, looped for ever and paced at the real
// bit rate (after an optional burst, as radio servers send on connect).
class LoopbackRadioServer {
 public:
  LoopbackRadioServer(std::string mp3Frames, int bitRate, std::size_t burstBytes = 0);

  std::string streamUrl() const { return server_.url("/stream.mp3"); }
  int requestCount() const { return server_.requestCount(); }

 private:
  void stream(LoopbackHttpServer::Connection& connection) const;

  std::string frames_;
  int bitRate_;
  std::size_t burstBytes_;
  LoopbackHttpServer server_;  // last: its threads use the fields above
};

}  // namespace platform::testing
