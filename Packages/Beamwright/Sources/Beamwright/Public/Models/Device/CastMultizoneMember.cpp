#include "Beamwright/Public/Models/Device/CastMultizoneMember.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONFields.hpp"

namespace beamwright {
namespace {

constexpr auto kFields = std::make_tuple(jsonField("id", &CastMultizoneMember::id),
                                         jsonField("name", &CastMultizoneMember::name));

}  // namespace

boost::json::value toJSON(const CastMultizoneMember& member) { return encodeFields(member, kFields); }

void fromJSON(const JSONNode& node, CastMultizoneMember& out) { decodeFields(node, out, kFields); }

}  // namespace beamwright

std::size_t std::hash<beamwright::CastMultizoneMember>::operator()(const beamwright::CastMultizoneMember& member) const noexcept {
  return beamwright::hashFields(member, beamwright::kFields);
}
