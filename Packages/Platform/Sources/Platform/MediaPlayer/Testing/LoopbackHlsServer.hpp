#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"

namespace platform::testing {

// A live HLS stream on loopback built from a finished segment set (made by
// TestMedia::makeHlsSegments): "/live.m3u8" lists a sliding window of
// `windowSegments` segments that gains one segment per segment duration, as a
// live encoder would; segments are served from the directory. Held, it
// answers nothing until released (a server slow to send the start of its
// stream); any thread.
class LoopbackHlsServer {
 public:
  LoopbackHlsServer(std::string directory, int windowSegments);

  std::string playlistUrl() const { return server_.url("/live.m3u8"); }
  void hold() { held_ = true; }
  void release() { held_ = false; }
  // The live playlist as served now.
  std::string playlist() const;

 private:
  struct Segment {
    std::string name;
    double seconds = 0;
  };
  void serve(LoopbackHttpServer::Connection& connection) const;

  std::string directory_;
  int window_;
  std::vector<Segment> segments_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<bool> held_{false};
  LoopbackHttpServer server_;  // last: its threads use the fields above
};

}  // namespace platform::testing
