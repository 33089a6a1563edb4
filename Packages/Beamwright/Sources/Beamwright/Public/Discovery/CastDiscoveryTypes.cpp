/*
 * Hashes discovery's configuration, state and both event types so that values which compare equal
 * under their defaulted `==` hash equal. Each hash starts from a zero seed and mixes fields in a
 * fixed order through `hashCombineValue`. The two event variants share one routine that mixes the
 * active alternative's index first and then its payload.
 */
#include "Beamwright/Public/Discovery/CastDiscoveryTypes.hpp"

#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {
namespace {

// One overload per alternative of both event variants; the browser's and the service's
// alternatives are distinct types, so their overloads never collide. `Started` and `Stopped` carry
// no payload and contribute nothing here.
struct PayloadHasher {
  std::size_t& seed;
  void operator()(const CastDiscoveryEvent::Started&) const {}
  void operator()(const CastDiscoveryEvent::Stopped&) const {}
  void operator()(const CastDiscoveryEvent::DeviceUpserted& e) const {
    hashCombineValue(seed, e.device);
    hashCombineValue(seed, e.isNew);
  }
  void operator()(const CastDiscoveryEvent::DeviceRemoved& e) const { hashCombineValue(seed, e.id); }
  void operator()(const CastDiscoveryEvent::Error& e) const { hashCombineValue(seed, e.error); }
  void operator()(const CastDiscoveryBrowserEvent::DeviceUpserted& e) const { hashCombineValue(seed, e.device); }
  void operator()(const CastDiscoveryBrowserEvent::DeviceRemoved& e) const { hashCombineValue(seed, e.id); }
  void operator()(const CastDiscoveryBrowserEvent::Error& e) const { hashCombineValue(seed, e.error); }
};

template <typename Variant>
std::size_t hashEvent(const Variant& value) {
  std::size_t seed = 0;
  // Mixing the index first keeps alternatives apart even when their payloads match, such as a
  // service and a browser `DeviceRemoved` with the same id.
  hashCombineValue(seed, value.index());
  std::visit(PayloadHasher{seed}, value);
  return seed;
}

}  // namespace
}  // namespace beamwright

std::size_t std::hash<beamwright::CastDiscoveryConfiguration>::operator()(
    const beamwright::CastDiscoveryConfiguration& c) const noexcept {
  std::size_t seed = 0;
  beamwright::hashCombineValue(seed, c.includeGroups);
  beamwright::hashCombineValue(seed, c.browseTimeout.has_value());
  // `-0.0 == 0.0` is true under the defaulted `==`, so both must hash alike.
  if (c.browseTimeout) beamwright::hashCombineValue(seed, *c.browseTimeout == 0 ? 0.0 : *c.browseTimeout);  // -0 as 0
  beamwright::hashCombineValue(seed, c.enableSSDPFallback);
  return seed;
}

std::size_t std::hash<beamwright::CastDiscoveryState>::operator()(
    const beamwright::CastDiscoveryState& s) const noexcept {
  std::size_t seed = 0;
  beamwright::hashCombineValue(seed, static_cast<int>(s.kind()));
  // Only `failed` carries an error, so the other kinds hash on their kind alone.
  if (s.error()) beamwright::hashCombineValue(seed, *s.error());
  return seed;
}

std::size_t std::hash<beamwright::CastDiscoveryEvent>::operator()(
    const beamwright::CastDiscoveryEvent& e) const noexcept {
  return beamwright::hashEvent(e.value);
}

std::size_t std::hash<beamwright::CastDiscoveryBrowserEvent>::operator()(
    const beamwright::CastDiscoveryBrowserEvent& e) const noexcept {
  return beamwright::hashEvent(e.value);
}
