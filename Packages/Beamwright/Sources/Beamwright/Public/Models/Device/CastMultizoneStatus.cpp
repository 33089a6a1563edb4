#include "Beamwright/Public/Models/Device/CastMultizoneStatus.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {

boost::json::value toJSON(const CastMultizoneStatus& status) {
  return JSONObjectWriter()
      .write("members", status.members)
      .write("castingGroups", status.castingGroups)
      .write("lastUpdated", status.lastUpdated)
      .take();
}

void fromJSON(const JSONNode& node, CastMultizoneStatus& out) {
  JSONObjectReader reader(node);
  reader.read("members", out.members);
  reader.read("castingGroups", out.castingGroups);
  reader.read("lastUpdated", out.lastUpdated);
}

}  // namespace beamwright

std::size_t std::hash<beamwright::CastMultizoneStatus>::operator()(
    const beamwright::CastMultizoneStatus& status) const noexcept {
  using beamwright::hashCombineValue;
  std::size_t seed = 0;
  for (const auto& member : status.members) hashCombineValue(seed, member);
  beamwright::hashCombine(seed, 0x6d656d62);  // keeps members and groups apart in the hash
  for (const auto& group : status.castingGroups) hashCombineValue(seed, group);
  hashCombineValue(seed, status.lastUpdated.time_since_epoch().count());
  return seed;
}
