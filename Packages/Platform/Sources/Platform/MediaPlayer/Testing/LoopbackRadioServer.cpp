/*
 * Serves every connection of the loopback HTTP server through stream(): headers first, then, once
 * not held, the MP3 frames looped endlessly. Pacing compares bytes sent with a budget of the burst
 * plus elapsed time times the bit rate, checked each 20 ms tick, and a failed write or sleep ends
 * that connection.
 */
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"

#include <algorithm>

namespace platform::testing {

namespace {
constexpr auto kTick = std::chrono::milliseconds(20);
}

LoopbackRadioServer::LoopbackRadioServer(std::string mp3Frames, double bitsPerSecond, std::size_t burstBytes)
    : frames_(std::move(mp3Frames)),
      bitsPerSecond_(bitsPerSecond),
      burstBytes_(burstBytes),
      server_([this](LoopbackHttpServer::Connection& connection) { stream(connection); }) {}

void LoopbackRadioServer::stream(LoopbackHttpServer::Connection& connection) const {
  if (!connection.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Loopback\r\n\r\n")) return;
  if (frames_.empty()) return;
  while (held_) {
    if (!connection.sleepUntil(std::chrono::steady_clock::now() + kTick)) return;
  }
  // Timing starts only after release, so the burst and the pacing count from then, not from
  // connect.
  const auto start = std::chrono::steady_clock::now();
  std::size_t sent = 0;
  std::size_t at = 0;
  for (auto next = start;; next += kTick) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Byte budget since start: at 128000 b/s with no burst, 0.5 s elapsed allows 8000 bytes; a
    // burst is all due on the first pass.
    const auto due = burstBytes_ + static_cast<std::size_t>(elapsed * bitsPerSecond_ / 8);
    while (sent < due) {
      const std::size_t piece = std::min(due - sent, frames_.size() - at);
      if (!connection.write(std::string_view(frames_).substr(at, piece))) return;
      sent += piece;
      at = (at + piece) % frames_.size();
    }
    if (!connection.sleepUntil(next + kTick)) return;
  }
}

}  // namespace platform::testing
