#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"

#include <boost/uuid/uuid_hash.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONFields.hpp"

namespace beamwright {
namespace {

constexpr auto kFields = std::make_tuple(jsonField("id", &CastDeviceDescriptor::id),
                                         jsonField("friendlyName", &CastDeviceDescriptor::friendlyName),
                                         jsonField("host", &CastDeviceDescriptor::host),
                                         jsonField("port", &CastDeviceDescriptor::port),
                                         jsonField("modelName", &CastDeviceDescriptor::modelName),
                                         jsonField("manufacturer", &CastDeviceDescriptor::manufacturer),
                                         jsonField("uuid", &CastDeviceDescriptor::uuid),
                                         jsonField("capabilities", &CastDeviceDescriptor::capabilities));

}  // namespace

boost::json::value toJSON(const CastDeviceDescriptor& device) { return encodeFields(device, kFields); }

void fromJSON(const JSONNode& node, CastDeviceDescriptor& out) { decodeFields(node, out, kFields); }

}  // namespace beamwright

std::size_t std::hash<beamwright::CastDeviceDescriptor>::operator()(const beamwright::CastDeviceDescriptor& device) const noexcept {
  return beamwright::hashFields(device, beamwright::kFields);
}
