#include "Beamwright/Public/Models/Device/CastVolumeStatus.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONFields.hpp"

namespace beamwright {
namespace {

constexpr auto kFields = std::make_tuple(jsonField("level", &CastVolumeStatus::level),
                                         jsonField("muted", &CastVolumeStatus::muted));

}  // namespace

boost::json::value toJSON(const CastVolumeStatus& volume) { return encodeFields(volume, kFields); }

void fromJSON(const JSONNode& node, CastVolumeStatus& out) { decodeFields(node, out, kFields); }

}  // namespace beamwright

std::size_t std::hash<beamwright::CastVolumeStatus>::operator()(const beamwright::CastVolumeStatus& volume) const noexcept {
  return beamwright::hashFields(volume, beamwright::kFields);
}
