/*
 * Cuts a stream of received bytes into frame bodies. feed() appends each chunk to pending_, and
 * next() reads frames from the offset consumed_, so taking a frame only advances that index. The
 * bytes already consumed are erased at the next feed. append() does both steps and returns every
 * complete body in the chunk, or throws when a frame's declared length is over the limit.
 */
#include "Beamwright/Internal/Transport/CastV2/CastV2FrameDeframer.hpp"

#include "Beamwright/Internal/Transport/CastV2/CastV2FrameCodec.hpp"

namespace beamwright {

CastV2FrameDeframer::CastV2FrameDeframer(std::int64_t maximumFrameSize) : maximumFrameSize_(maximumFrameSize) {}

void CastV2FrameDeframer::feed(std::span<const std::uint8_t> chunk) {
  if (chunk.empty()) {
    return;
  }
  // Move the uncut remainder to the front once per chunk, not once per frame.
  if (consumed_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
  }
  pending_.insert(pending_.end(), chunk.begin(), chunk.end());
}

CastV2FrameDeframer::Result CastV2FrameDeframer::next() {
  using Kind = Result::Kind;
  const std::size_t available = pending_.size() - consumed_;
  if (available < CastV2FrameCodec::headerSize) {
    return {Kind::needMore, {}, std::nullopt};
  }
  const std::uint8_t* header = pending_.data() + consumed_;
  const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                               (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
  // The limit is checked from the header alone, before the body arrives, so an oversized frame is
  // never buffered. All pending bytes are dropped because the frame boundaries after it cannot be
  // found.
  if (static_cast<std::int64_t>(length) > maximumFrameSize_) {
    pending_.clear();
    consumed_ = 0;
    return {Kind::invalid, {}, CastError::invalidResponse("Cast frame exceeds max supported size")};
  }
  // available is at least 4 here, so the subtraction cannot underflow; with a length of 10 and 12
  // bytes available, 8 < 10 means more data is needed.
  if (available - CastV2FrameCodec::headerSize < length) {
    return {Kind::needMore, {}, std::nullopt};
  }
  const auto bodyStart = pending_.begin() + static_cast<std::ptrdiff_t>(consumed_ + CastV2FrameCodec::headerSize);
  Result result{Kind::frame, std::vector<std::uint8_t>(bodyStart, bodyStart + length), std::nullopt};
  consumed_ += CastV2FrameCodec::headerSize + length;
  // When every buffered byte has been taken, the buffer is reset at once, so the next feed has
  // nothing to erase.
  if (consumed_ == pending_.size()) {
    pending_.clear();
    consumed_ = 0;
  }
  return result;
}

std::vector<std::vector<std::uint8_t>> CastV2FrameDeframer::append(std::span<const std::uint8_t> chunk) {
  std::vector<std::vector<std::uint8_t>> bodies;
  if (chunk.empty()) {
    return bodies;
  }
  feed(chunk);
  for (;;) {
    auto result = next();
    switch (result.kind) {
      case Result::Kind::frame:
        bodies.push_back(std::move(result.body));
        break;
      case Result::Kind::needMore:
        return bodies;
      case Result::Kind::invalid:
        // Bodies already cut from this chunk are lost with the throw; the caller gets only the
        // error.
        throw *result.error;
    }
  }
}

}  // namespace beamwright
