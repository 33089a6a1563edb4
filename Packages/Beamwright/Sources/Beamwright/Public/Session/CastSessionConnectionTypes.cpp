/*
 * Hashes connection states and events from their case, their optional reason and their optional
 * error, so equal values hash alike.
 */
#include "Beamwright/Public/Session/CastSessionConnectionTypes.hpp"

#include "Beamwright/Public/Core/HashCombine.hpp"

std::size_t std::hash<beamwright::CastSessionTypes::ConnectionState>::operator()(
    const beamwright::CastSessionTypes::ConnectionState& state) const noexcept {
  std::size_t seed = static_cast<std::size_t>(state.kind());
  if (state.error()) beamwright::hashCombineValue(seed, *state.error());
  return seed;
}

std::size_t std::hash<beamwright::CastSessionTypes::ConnectionEvent>::operator()(
    const beamwright::CastSessionTypes::ConnectionEvent& event) const noexcept {
  std::size_t seed = static_cast<std::size_t>(event.kind());
  // The shift by 1 keeps an absent reason (0) apart from `requested`, whose enum value is also 0.
  beamwright::hashCombine(seed, event.reason() ? 1 + static_cast<std::size_t>(*event.reason()) : 0);
  if (event.error()) beamwright::hashCombineValue(seed, *event.error());
  return seed;
}
