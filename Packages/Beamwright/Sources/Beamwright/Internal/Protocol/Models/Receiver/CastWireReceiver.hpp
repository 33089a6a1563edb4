#pragma once

#include "Beamwright/Internal/Protocol/Models/Core/CastReceiverMessageType.hpp"
#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

#include <optional>
#include <string>
#include <vector>

// Payloads of the receiver namespace: the requests sent to "receiver-0" and
// the RECEIVER_STATUS it answers with. Keys are the field names; absent
// optionals are left out; decoding fails as a whole on a missing required key,
// a wrong JSON type or a "type" outside the receiver vocabulary. Plain values.
namespace beamwright::CastWire::Receiver {

struct GetStatusRequest {
  CastReceiverMessageType type = CastReceiverMessageType::getStatus;
  bool operator==(const GetStatusRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(GetStatusRequest, (type))
};

// Both fields optional: a level-only request, or a mute-only one.
struct Volume {
  std::optional<double> level;
  std::optional<bool> muted;
  bool operator==(const Volume&) const = default;
  BEAMWRIGHT_JSON_RECORD(Volume, (level, muted))
};

struct SetVolumeRequest {
  CastReceiverMessageType type = CastReceiverMessageType::setVolume;
  Volume volume;
  bool operator==(const SetVolumeRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(SetVolumeRequest, (type, volume))
};

struct LaunchRequest {
  CastReceiverMessageType type = CastReceiverMessageType::launch;
  CastAppID appId;
  bool operator==(const LaunchRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(LaunchRequest, (type, appId))
};

struct StopRequest {
  CastReceiverMessageType type = CastReceiverMessageType::stop;
  std::optional<CastAppSessionID> sessionId;
  bool operator==(const StopRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(StopRequest, (type, sessionId))
};

// The key is "appId", singular, although it holds a list.
struct GetAppAvailabilityRequest {
  CastReceiverMessageType type = CastReceiverMessageType::getAppAvailability;
  std::vector<CastAppID> appId;
  bool operator==(const GetAppAvailabilityRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(GetAppAvailabilityRequest, (type, appId))
};

struct ApplicationNamespace {
  std::string name;
  bool operator==(const ApplicationNamespace&) const = default;
  BEAMWRIGHT_JSON_RECORD(ApplicationNamespace, (name))
};

struct Application {
  CastAppID appId;
  std::string displayName;
  std::optional<CastAppSessionID> sessionId;
  std::optional<CastTransportID> transportId;
  std::optional<std::string> statusText;
  std::optional<std::vector<ApplicationNamespace>> namespaces;
  bool operator==(const Application&) const = default;
  BEAMWRIGHT_JSON_RECORD(Application, (appId, displayName, sessionId, transportId, statusText, namespaces))
};

struct Status {
  Volume volume;  // the object must be there, even empty
  std::optional<std::vector<Application>> applications;
  std::optional<bool> isStandBy;
  std::optional<bool> isActiveInput;
  bool operator==(const Status&) const = default;
  BEAMWRIGHT_JSON_RECORD(Status, (volume, applications, isStandBy, isActiveInput))
};

// RECEIVER_STATUS; decodes whatever receiver message type stands in "type".
struct StatusResponse {
  CastReceiverMessageType type = CastReceiverMessageType::receiverStatus;
  Status status;
  bool operator==(const StatusResponse&) const = default;
  BEAMWRIGHT_JSON_RECORD(StatusResponse, (type, status))
};

}  // namespace beamwright::CastWire::Receiver
