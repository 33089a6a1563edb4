#pragma once

// One cast device as discovery knows it, and what a session connects to (host and port).
// A plain value, safe to copy between threads. The JSON form here is this type's own
// serialised form, not a Cast message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <boost/json/value.hpp>
#include <boost/uuid/uuid.hpp>

#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Models/Device/CastDeviceCapability.hpp"

namespace beamwright {

class JSONNode;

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
};

// {"id", "friendlyName", "host", "port", "modelName"?, "manufacturer"?, "uuid"? (upper-case
// text), "capabilities" (array of strings)}; an unknown capability or a bad UUID rejects it.
boost::json::value toJSON(const CastDeviceDescriptor& device);
void fromJSON(const JSONNode& node, CastDeviceDescriptor& out);

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastDeviceDescriptor> {
  std::size_t operator()(const beamwright::CastDeviceDescriptor& device) const noexcept;
};
