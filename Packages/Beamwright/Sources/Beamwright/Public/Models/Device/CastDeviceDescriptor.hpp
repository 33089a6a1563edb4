#pragma once

// One cast device as discovery knows it, and what a session connects to (host and port).
// A plain value, safe to copy between threads. Its JSON form (its own, not a Cast message)
// has the field names as keys, "uuid" as upper-case text (read in either case) and
// "capabilities" as an array of strings; an unknown capability or a bad UUID rejects it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_hash.hpp>

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Models/Device/CastDeviceCapability.hpp"

namespace beamwright {

struct CastDeviceDescriptor {
  CastDeviceID id;
  std::string friendlyName;
  std::string host;
  std::int64_t port = 0;
  std::optional<std::string> modelName;
  std::optional<std::string> manufacturer;
  std::optional<boost::uuids::uuid> uuid;
  std::set<CastDeviceCapability> capabilities;  // a set: insertion order never matters

  friend bool operator==(const CastDeviceDescriptor&, const CastDeviceDescriptor&) = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastDeviceDescriptor,
                                (id, friendlyName, host, port, modelName, manufacturer, uuid, capabilities))
};

}  // namespace beamwright
