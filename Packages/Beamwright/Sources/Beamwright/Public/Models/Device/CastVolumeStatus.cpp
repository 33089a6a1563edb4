#include "Beamwright/Public/Models/Device/CastVolumeStatus.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {

boost::json::value toJSON(const CastVolumeStatus& volume) {
  return JSONObjectWriter().write("level", volume.level).write("muted", volume.muted).take();
}

void fromJSON(const JSONNode& node, CastVolumeStatus& out) {
  JSONObjectReader reader(node);
  reader.read("level", out.level);
  reader.read("muted", out.muted);
}

}  // namespace beamwright

std::size_t std::hash<beamwright::CastVolumeStatus>::operator()(const beamwright::CastVolumeStatus& volume) const noexcept {
  std::size_t seed = 0;
  beamwright::hashCombineValue(seed, volume.level == 0 ? 0.0 : volume.level);  // -0 equals 0
  beamwright::hashCombineValue(seed, volume.muted);
  return seed;
}
