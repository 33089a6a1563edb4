#pragma once
// CastRequestIDSequence: where every command dispatcher of the process takes
// its request ids. A device sends the status a request caused to every sender
// connected to it, with that request's id, and other senders (a phone, a
// browser) number their requests from 1: an id of ours that another sender
// also uses would let that sender's answer pass for ours, and two sessions of
// ours to one device sharing ids would take each other's. So the process has
// one sequence, started at a random point far above the small numbers, and
// ids stay below 2^31, as receivers read them as 32-bit integers. At the top
// it starts again from the bottom of its range, passing over the ids whose
// replies are still awaited (hold() and release()): an id is never given out
// twice while a request waits for it.
//
// Thread-safe: sessions on different strands share shared().

#include "Beamwright/Internal/Protocol/Models/Core/CastRequestIDGenerator.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"

#include <cstdint>
#include <mutex>
#include <set>

namespace beamwright {

class CastRequestIDSequence {
 public:
  // The range ids are taken from, both ends included.
  static constexpr std::int64_t lowest = std::int64_t{1} << 24;
  static constexpr std::int64_t highest = (std::int64_t{1} << 31) - 1;

  // The process's sequence, started at a random point of the lower half of the range.
  static CastRequestIDSequence& shared();

  // The first id given out is the one after `last`; tests count from a known point (0: from 1).
  explicit CastRequestIDSequence(CastRequestID last);

  CastRequestIDSequence(const CastRequestIDSequence&) = delete;
  CastRequestIDSequence& operator=(const CastRequestIDSequence&) = delete;

  // The next id not held, after the last one given out; from `lowest` again after `highest`.
  CastRequestID next();
  // A reply is awaited for `id`: next() passes over it until release(id).
  void hold(CastRequestID id);
  void release(CastRequestID id);

 private:
  std::mutex mutex_;
  CastRequestIDGenerator ids_;
  std::set<std::int64_t> held_;
};

}  // namespace beamwright
