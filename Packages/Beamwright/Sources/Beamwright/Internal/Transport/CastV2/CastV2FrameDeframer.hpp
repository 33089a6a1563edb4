#pragma once
// CastV2FrameDeframer: cuts frame bodies out of the received byte stream.
//
// A frame may be split over any number of chunks (its 4 length bytes too) and
// a chunk may carry any number of frames. next() has three outcomes: a whole
// frame body, "need more bytes", or "invalid" when a header declares more than
// the maximum frame size. An invalid header empties the pending bytes, so a
// corrupt stream never sits in the buffer; the connection cannot resynchronise
// after it and should be dropped. Bodies are not decoded here: a body that
// fails to decode later costs only itself, the frames after it are intact.
//
// One deframer belongs to one read loop of one connection; not thread-safe.

#include "Beamwright/Public/Core/CastError.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace beamwright {

class CastV2FrameDeframer {
 public:
  static constexpr std::int64_t defaultMaximumFrameSize = 1'048'576;

  struct Result {
    enum class Kind { frame, needMore, invalid };
    Kind kind = Kind::needMore;
    std::vector<std::uint8_t> body;  // with Kind::frame
    std::optional<CastError> error;  // with Kind::invalid
  };

  explicit CastV2FrameDeframer(std::int64_t maximumFrameSize = defaultMaximumFrameSize);

  // Adds received bytes behind the pending ones.
  void feed(std::span<const std::uint8_t> chunk);

  // Cuts the next frame from the pending bytes, if a whole one is there.
  Result next();

  // feed() then every frame the chunk completes, in arrival order. An
  // oversized header throws CastError::invalidResponse("Cast frame exceeds
  // max supported size"), leaves nothing pending and drops the bodies cut in
  // this call; use feed()/next() to keep the frames that came before it.
  std::vector<std::vector<std::uint8_t>> append(std::span<const std::uint8_t> chunk);

  std::int64_t maximumFrameSize() const { return maximumFrameSize_; }
  std::size_t pendingByteCount() const { return pending_.size() - consumed_; }

 private:
  std::int64_t maximumFrameSize_;
  std::vector<std::uint8_t> pending_;
  std::size_t consumed_ = 0;  // bytes at the front of pending_ already cut out
};

}  // namespace beamwright
