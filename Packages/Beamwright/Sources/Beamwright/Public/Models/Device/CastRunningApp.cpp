#include "Beamwright/Public/Models/Device/CastRunningApp.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONFields.hpp"

namespace beamwright {
namespace {

constexpr auto kFields = std::make_tuple(jsonField("appID", &CastRunningApp::appID),
                                         jsonField("displayName", &CastRunningApp::displayName),
                                         jsonField("sessionID", &CastRunningApp::sessionID),
                                         jsonField("transportID", &CastRunningApp::transportID),
                                         jsonField("statusText", &CastRunningApp::statusText),
                                         jsonField("namespaces", &CastRunningApp::namespaces));

}  // namespace

boost::json::value toJSON(const CastRunningApp& app) { return encodeFields(app, kFields); }

void fromJSON(const JSONNode& node, CastRunningApp& out) { decodeFields(node, out, kFields); }

}  // namespace beamwright

std::size_t std::hash<beamwright::CastRunningApp>::operator()(const beamwright::CastRunningApp& app) const noexcept {
  return beamwright::hashFields(app, beamwright::kFields);
}
