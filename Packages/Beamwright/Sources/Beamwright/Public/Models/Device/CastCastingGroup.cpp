#include "Beamwright/Public/Models/Device/CastCastingGroup.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {

boost::json::value toJSON(const CastCastingGroup& group) {
  return JSONObjectWriter().write("id", group.id).write("name", group.name).take();
}

void fromJSON(const JSONNode& node, CastCastingGroup& out) {
  JSONObjectReader reader(node);
  reader.read("id", out.id);
  reader.read("name", out.name);
}

}  // namespace beamwright

std::size_t std::hash<beamwright::CastCastingGroup>::operator()(const beamwright::CastCastingGroup& group) const noexcept {
  std::size_t seed = 0;
  beamwright::hashCombineValue(seed, group.id);
  beamwright::hashCombineValue(seed, group.name);
  return seed;
}
