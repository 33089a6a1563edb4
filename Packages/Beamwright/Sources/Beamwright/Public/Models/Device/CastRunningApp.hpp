#pragma once

// The receiver application currently running, as the last receiver status reported it.
// A plain value.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"

namespace beamwright {

struct CastRunningApp {
  CastAppID appID;
  std::string displayName;
  std::optional<CastAppSessionID> sessionID;
  std::optional<CastTransportID> transportID;
  std::optional<std::string> statusText;
  std::vector<std::string> namespaces;  // in the order reported

  friend bool operator==(const CastRunningApp&, const CastRunningApp&) = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastRunningApp, (appID, displayName, sessionID, transportID, statusText, namespaces))
};

}  // namespace beamwright
