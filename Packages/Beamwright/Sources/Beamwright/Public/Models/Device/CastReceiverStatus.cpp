#include "Beamwright/Public/Models/Device/CastReceiverStatus.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONFields.hpp"

namespace beamwright {
namespace {

constexpr auto kFields = std::make_tuple(jsonField("volume", &CastReceiverStatus::volume),
                                         jsonField("app", &CastReceiverStatus::app),
                                         jsonField("isStandBy", &CastReceiverStatus::isStandBy),
                                         jsonField("isActiveInput", &CastReceiverStatus::isActiveInput));

}  // namespace

boost::json::value toJSON(const CastReceiverStatus& status) { return encodeFields(status, kFields); }

void fromJSON(const JSONNode& node, CastReceiverStatus& out) { decodeFields(node, out, kFields); }

}  // namespace beamwright

std::size_t std::hash<beamwright::CastReceiverStatus>::operator()(const beamwright::CastReceiverStatus& status) const noexcept {
  return beamwright::hashFields(status, beamwright::kFields);
}
