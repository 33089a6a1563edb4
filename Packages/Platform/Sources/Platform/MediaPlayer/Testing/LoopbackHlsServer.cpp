/*
 * Serves a prepared segment set as a live HLS stream. The constructor reads the names and
 * durations from list.m3u8, playlist() derives a sliding window from the time since construction,
 * and serve() answers with the playlist or a listed segment once any hold is lifted.
 */
#include "Platform/MediaPlayer/Testing/LoopbackHlsServer.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Platform/MediaPlayer/Testing/TestMedia.hpp"

namespace platform::testing {

LoopbackHlsServer::LoopbackHlsServer(std::string directory, int windowSegments)
    : directory_(std::move(directory)),
      window_(windowSegments),
      start_(std::chrono::steady_clock::now()),
      server_([this](LoopbackHttpServer::Connection& connection) { serve(connection); }) {
  std::istringstream list(TestMedia::readFile(directory_ + "/list.m3u8"));
  std::string line;
  double pending = 0;
  // An #EXTINF tag gives the duration of the next URI line; other tag lines are skipped.
  while (std::getline(list, line)) {
    if (line.rfind("#EXTINF:", 0) == 0)
      pending = std::stod(line.substr(8));
    else if (!line.empty() && line.front() != '#')
      segments_.push_back({line, pending});
  }
}

std::string LoopbackHlsServer::playlist() const {
  // Every segment is taken to last as long as the first one; with no segments, 1 s keeps the
  // division below sound.
  const double segmentSeconds = segments_.empty() ? 1.0 : segments_.front().seconds;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const auto total = static_cast<int>(segments_.size());
  // The window starts at window_ segments and gains one per segment length, capped at the total:
  // with a window of 3 and 2 s segments, 7 s in gives min(total, 3 + 3) = 6 available, listed from
  // index 3.
  const int available = std::min(total, window_ + static_cast<int>(elapsed / segmentSeconds));
  const int first = std::max(0, available - window_);
  std::ostringstream out;
  out << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" << static_cast<int>(std::ceil(segmentSeconds))
      << "\n#EXT-X-MEDIA-SEQUENCE:" << first << "\n";
  for (int i = first; i < available; ++i)
    out << "#EXTINF:" << segments_[static_cast<std::size_t>(i)].seconds << ",\n"
        << segments_[static_cast<std::size_t>(i)].name << "\n";
  return out.str();
}

void LoopbackHlsServer::serve(LoopbackHttpServer::Connection& connection) const {
  // While held, it checks every 20 ms and gives up once the server stops.
  while (held_) {
    if (!connection.sleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) return;
  }
  if (connection.path == "/live.m3u8") {
    LoopbackHttpServer::respond(connection, 200, "application/vnd.apple.mpegurl", playlist());
    return;
  }
  // Only the last path component is compared, so any prefix before it is ignored.
  const std::string name = connection.path.substr(connection.path.find_last_of('/') + 1);
  const bool known = std::any_of(segments_.begin(), segments_.end(), [&](const Segment& s) { return s.name == name; });
  if (!known) {
    LoopbackHttpServer::respond(connection, 404, "text/plain", "not found");
    return;
  }
  LoopbackHttpServer::respond(connection, 200, "video/mp2t", TestMedia::readFile(directory_ + "/" + name));
}

}  // namespace platform::testing
