#pragma once

#include "Beamwright/Internal/Protocol/Models/Core/CastMultizoneMessageType.hpp"
#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

#include <optional>
#include <string>
#include <vector>

// Payloads of the multizone namespace: two requests to "receiver-0" and the
// member, member-change and casting-group messages of a group device. An
// absent list and an empty one stay apart in both directions. No record checks
// that its "type" is the one it is meant for: the reader picks the record by
// the type string first. Plain values.
namespace beamwright::CastWire::Multizone {

struct GetStatusRequest {
  CastMultizoneMessageType type = CastMultizoneMessageType::getStatus;
  bool operator==(const GetStatusRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(GetStatusRequest, (type))
};

struct GetCastingGroupsRequest {
  CastMultizoneMessageType type = CastMultizoneMessageType::getCastingGroups;
  bool operator==(const GetCastingGroupsRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(GetCastingGroupsRequest, (type))
};

struct Device {
  CastDeviceID deviceId;
  std::optional<std::string> name;
  bool operator==(const Device&) const = default;
  BEAMWRIGHT_JSON_RECORD(Device, (deviceId, name))
};

struct StatusPayload {
  std::optional<std::vector<Device>> devices;
  bool operator==(const StatusPayload&) const = default;
  BEAMWRIGHT_JSON_RECORD(StatusPayload, (devices))
};

// MULTIZONE_STATUS.
struct StatusResponse {
  CastMultizoneMessageType type = CastMultizoneMessageType::multizoneStatus;
  StatusPayload status;
  bool operator==(const StatusResponse&) const = default;
  BEAMWRIGHT_JSON_RECORD(StatusResponse, (type, status))
};

// DEVICE_ADDED and DEVICE_UPDATED carry `device`, DEVICE_REMOVED `deviceId`.
struct DeviceDeltaResponse {
  CastMultizoneMessageType type = CastMultizoneMessageType::deviceUpdated;
  std::optional<Device> device;
  std::optional<CastDeviceID> deviceId;
  bool operator==(const DeviceDeltaResponse&) const = default;
  BEAMWRIGHT_JSON_RECORD(DeviceDeltaResponse, (type, device, deviceId))
};

// CASTING_GROUPS: the groups stand at the top level or inside "status".
struct CastingGroupsResponse {
  struct Group {
    std::optional<CastDeviceID> deviceId;
    std::optional<std::string> name;
    bool operator==(const Group&) const = default;
    BEAMWRIGHT_JSON_RECORD(Group, (deviceId, name))
  };
  struct GroupsStatus {
    std::optional<std::vector<Group>> groups;
    bool operator==(const GroupsStatus&) const = default;
    BEAMWRIGHT_JSON_RECORD(GroupsStatus, (groups))
  };

  CastMultizoneMessageType type = CastMultizoneMessageType::castingGroups;
  std::optional<std::vector<Group>> groups;
  std::optional<GroupsStatus> status;
  bool operator==(const CastingGroupsResponse&) const = default;
  BEAMWRIGHT_JSON_RECORD(CastingGroupsResponse, (type, groups, status))
};

}  // namespace beamwright::CastWire::Multizone
