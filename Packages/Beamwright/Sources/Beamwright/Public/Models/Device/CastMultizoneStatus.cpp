#include "Beamwright/Public/Models/Device/CastMultizoneStatus.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONFields.hpp"

namespace beamwright {
namespace {

constexpr auto kFields = std::make_tuple(jsonField("members", &CastMultizoneStatus::members),
                                         jsonField("castingGroups", &CastMultizoneStatus::castingGroups),
                                         jsonField("lastUpdated", &CastMultizoneStatus::lastUpdated));

}  // namespace

boost::json::value toJSON(const CastMultizoneStatus& status) { return encodeFields(status, kFields); }

void fromJSON(const JSONNode& node, CastMultizoneStatus& out) { decodeFields(node, out, kFields); }

}  // namespace beamwright

std::size_t std::hash<beamwright::CastMultizoneStatus>::operator()(const beamwright::CastMultizoneStatus& status) const noexcept {
  return beamwright::hashFields(status, beamwright::kFields);
}
