/*
 * Hands out request ids under one mutex: next() steps the generator and passes over every id in
 * the held set, which hold() and release() fill and empty.
 */
#include "Beamwright/Internal/Commanding/CastRequestIDSequence.hpp"

#include <random>

namespace beamwright {

CastRequestIDSequence& CastRequestIDSequence::shared() {
  // Built once on first use and never deleted; the start is drawn from 2^24 up to 1082130431, the
  // lower half of the range.
  static auto* sequence = [] {
    std::random_device entropy;
    std::uniform_int_distribution<std::int64_t> start(lowest, lowest + (highest - lowest) / 2);
    return new CastRequestIDSequence(CastRequestID(start(entropy)));
  }();
  return *sequence;
}

CastRequestIDSequence::CastRequestIDSequence(CastRequestID last) : ids_{last} {}

CastRequestID CastRequestIDSequence::next() {
  const std::lock_guard lock(mutex_);
  for (;;) {
    if (ids_.current.rawValue() >= highest) {
      // One below `lowest`, so the generator's next step gives `lowest` itself.
      ids_.current = CastRequestID(lowest - 1);
    }
    const auto id = ids_.next();
    if (!held_.contains(id.rawValue())) {
      return id;
    }
  }
}

void CastRequestIDSequence::hold(CastRequestID id) {
  const std::lock_guard lock(mutex_);
  held_.insert(id.rawValue());
}

void CastRequestIDSequence::release(CastRequestID id) {
  const std::lock_guard lock(mutex_);
  held_.erase(id.rawValue());
}

}  // namespace beamwright
