#include "Beamwright/Public/Models/Device/CastCastingGroup.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONFields.hpp"

namespace beamwright {
namespace {

constexpr auto kFields = std::make_tuple(jsonField("id", &CastCastingGroup::id),
                                         jsonField("name", &CastCastingGroup::name));

}  // namespace

boost::json::value toJSON(const CastCastingGroup& group) { return encodeFields(group, kFields); }

void fromJSON(const JSONNode& node, CastCastingGroup& out) { decodeFields(node, out, kFields); }

}  // namespace beamwright

std::size_t std::hash<beamwright::CastCastingGroup>::operator()(const beamwright::CastCastingGroup& group) const noexcept {
  return beamwright::hashFields(group, beamwright::kFields);
}
