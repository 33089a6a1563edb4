#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"

#include <boost/uuid/uuid_hash.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {

boost::json::value toJSON(const CastDeviceDescriptor& device) {
  return JSONObjectWriter()
      .write("id", device.id)
      .write("friendlyName", device.friendlyName)
      .write("host", device.host)
      .write("port", device.port)
      .write("modelName", device.modelName)
      .write("manufacturer", device.manufacturer)
      .write("uuid", device.uuid)
      .write("capabilities", device.capabilities)
      .take();
}

void fromJSON(const JSONNode& node, CastDeviceDescriptor& out) {
  JSONObjectReader reader(node);
  reader.read("id", out.id);
  reader.read("friendlyName", out.friendlyName);
  reader.read("host", out.host);
  reader.read("port", out.port);
  reader.read("modelName", out.modelName);
  reader.read("manufacturer", out.manufacturer);
  reader.read("uuid", out.uuid);
  reader.read("capabilities", out.capabilities);
}

}  // namespace beamwright

std::size_t std::hash<beamwright::CastDeviceDescriptor>::operator()(
    const beamwright::CastDeviceDescriptor& device) const noexcept {
  using beamwright::hashCombineValue;
  std::size_t seed = 0;
  hashCombineValue(seed, device.id);
  hashCombineValue(seed, device.friendlyName);
  hashCombineValue(seed, device.host);
  hashCombineValue(seed, device.port);
  hashCombineValue(seed, device.modelName);
  hashCombineValue(seed, device.manufacturer);
  hashCombineValue(seed, device.uuid);
  for (auto capability : device.capabilities) hashCombineValue(seed, capability);
  return seed;
}
