#include "Beamwright/Public/Models/Device/CastReceiverStatus.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {

boost::json::value toJSON(const CastReceiverStatus& status) {
  return JSONObjectWriter()
      .write("volume", status.volume)
      .write("app", status.app)
      .write("isStandBy", status.isStandBy)
      .write("isActiveInput", status.isActiveInput)
      .take();
}

void fromJSON(const JSONNode& node, CastReceiverStatus& out) {
  JSONObjectReader reader(node);
  reader.read("volume", out.volume);
  reader.read("app", out.app);
  reader.read("isStandBy", out.isStandBy);
  reader.read("isActiveInput", out.isActiveInput);
}

}  // namespace beamwright

std::size_t std::hash<beamwright::CastReceiverStatus>::operator()(
    const beamwright::CastReceiverStatus& status) const noexcept {
  using beamwright::hashCombineValue;
  std::size_t seed = 0;
  hashCombineValue(seed, status.volume);
  hashCombineValue(seed, status.app);
  hashCombineValue(seed, status.isStandBy);
  hashCombineValue(seed, status.isActiveInput);
  return seed;
}
