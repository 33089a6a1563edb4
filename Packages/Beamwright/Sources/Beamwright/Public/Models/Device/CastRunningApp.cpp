#include "Beamwright/Public/Models/Device/CastRunningApp.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {

boost::json::value toJSON(const CastRunningApp& app) {
  return JSONObjectWriter()
      .write("appID", app.appID)
      .write("displayName", app.displayName)
      .write("sessionID", app.sessionID)
      .write("transportID", app.transportID)
      .write("statusText", app.statusText)
      .write("namespaces", app.namespaces)
      .take();
}

void fromJSON(const JSONNode& node, CastRunningApp& out) {
  JSONObjectReader reader(node);
  reader.read("appID", out.appID);
  reader.read("displayName", out.displayName);
  reader.read("sessionID", out.sessionID);
  reader.read("transportID", out.transportID);
  reader.read("statusText", out.statusText);
  reader.read("namespaces", out.namespaces);
}

}  // namespace beamwright

std::size_t std::hash<beamwright::CastRunningApp>::operator()(const beamwright::CastRunningApp& app) const noexcept {
  using beamwright::hashCombineValue;
  std::size_t seed = 0;
  hashCombineValue(seed, app.appID);
  hashCombineValue(seed, app.displayName);
  hashCombineValue(seed, app.sessionID);
  hashCombineValue(seed, app.transportID);
  hashCombineValue(seed, app.statusText);
  for (const auto& ns : app.namespaces) hashCombineValue(seed, ns);
  return seed;
}
