#pragma once

#include <atomic>
#include <string>

#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"

namespace platform::testing {

// An endless internet-radio stream on loopback: every GET gets "200 OK" with
// audio/mpeg and the given MP3 frames, looped for ever and paced at
// `bitsPerSecond` (the real bit rate, or a little less for a sender whose
// clock runs slower than the listener's sound card), after an optional burst,
// as radio servers send on connect. Held, it answers with its headers and then
// sends nothing until released (a station slow to send its first sound, or,
// never released, one that never does); any thread.
class LoopbackRadioServer {
 public:
  LoopbackRadioServer(std::string mp3Frames, double bitsPerSecond, std::size_t burstBytes = 0);

  std::string streamUrl() const { return server_.url("/stream.mp3"); }
  int requestCount() const { return server_.requestCount(); }
  void hold() { held_ = true; }
  void release() { held_ = false; }

 private:
  void stream(LoopbackHttpServer::Connection& connection) const;

  std::string frames_;
  double bitsPerSecond_;
  std::size_t burstBytes_;
  std::atomic<bool> held_{false};
  LoopbackHttpServer server_;  // last: its threads use the fields above
};

}  // namespace platform::testing
