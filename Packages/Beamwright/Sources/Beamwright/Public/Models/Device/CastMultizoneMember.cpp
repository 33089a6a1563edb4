#include "Beamwright/Public/Models/Device/CastMultizoneMember.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {

boost::json::value toJSON(const CastMultizoneMember& member) {
  return JSONObjectWriter().write("id", member.id).write("name", member.name).take();
}

void fromJSON(const JSONNode& node, CastMultizoneMember& out) {
  JSONObjectReader reader(node);
  reader.read("id", out.id);
  reader.read("name", out.name);
}

}  // namespace beamwright

std::size_t std::hash<beamwright::CastMultizoneMember>::operator()(const beamwright::CastMultizoneMember& member) const noexcept {
  std::size_t seed = 0;
  beamwright::hashCombineValue(seed, member.id);
  beamwright::hashCombineValue(seed, member.name);
  return seed;
}
