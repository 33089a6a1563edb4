#pragma once

// The receiver application currently running, as the last receiver status reported it.
// A plain value.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"

namespace beamwright {

class JSONNode;

struct CastRunningApp {
  CastAppID appID;
  std::string displayName;
  std::optional<CastAppSessionID> sessionID;
  std::optional<CastTransportID> transportID;
  std::optional<std::string> statusText;
  std::vector<std::string> namespaces;  // in the order reported

  friend bool operator==(const CastRunningApp&, const CastRunningApp&) = default;
};

// {"appID", "displayName", "sessionID"?, "transportID"?, "statusText"?, "namespaces"}.
boost::json::value toJSON(const CastRunningApp& app);
void fromJSON(const JSONNode& node, CastRunningApp& out);

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastRunningApp> {
  std::size_t operator()(const beamwright::CastRunningApp& app) const noexcept;
};
