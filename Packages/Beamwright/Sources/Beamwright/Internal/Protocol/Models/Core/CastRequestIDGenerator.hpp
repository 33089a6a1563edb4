#pragma once

// The request-id counter of one command dispatcher, kept for the session's whole life
// (across reconnections). `current` is the last id handed out, 0 before the first.
// A plain value owned by the dispatcher; used only on its strand.

#include <cstddef>
#include <functional>

#include <boost/json/value.hpp>

#include "Beamwright/Public/Core/CastIdentifier.hpp"

namespace beamwright {

class JSONNode;

struct CastRequestIDGenerator {
  CastRequestID current{0};

  // current + 1, stored and returned. Never wraps: once the largest id has been handed out
  // it throws CastError::unsupportedFeature and keeps `current`, so no id is ever reused.
  CastRequestID next();

  friend bool operator==(const CastRequestIDGenerator&, const CastRequestIDGenerator&) = default;
};

// {"current": n}, the key required; never sent on the channel.
boost::json::value toJSON(const CastRequestIDGenerator& generator);
void fromJSON(const JSONNode& node, CastRequestIDGenerator& out);

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastRequestIDGenerator> {
  std::size_t operator()(const beamwright::CastRequestIDGenerator& generator) const noexcept {
    return std::hash<beamwright::CastRequestID>{}(generator.current);
  }
};
