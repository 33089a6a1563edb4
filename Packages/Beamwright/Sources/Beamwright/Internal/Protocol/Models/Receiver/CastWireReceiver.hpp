#pragma once

#include "Beamwright/Internal/Protocol/Models/Core/CastMessageTypes.hpp"
#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"

#include <boost/describe/class.hpp>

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
};
BOOST_DESCRIBE_STRUCT(GetStatusRequest, (), (type))

// Both fields optional: a level-only request, or a mute-only one.
struct Volume {
  std::optional<double> level;
  std::optional<bool> muted;
  bool operator==(const Volume&) const = default;
};
BOOST_DESCRIBE_STRUCT(Volume, (), (level, muted))

struct SetVolumeRequest {
  CastReceiverMessageType type = CastReceiverMessageType::setVolume;
  Volume volume;
  bool operator==(const SetVolumeRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(SetVolumeRequest, (), (type, volume))

struct LaunchRequest {
  CastReceiverMessageType type = CastReceiverMessageType::launch;
  CastAppID appId;
  bool operator==(const LaunchRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(LaunchRequest, (), (type, appId))

struct StopRequest {
  CastReceiverMessageType type = CastReceiverMessageType::stop;
  std::optional<CastAppSessionID> sessionId;
  bool operator==(const StopRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(StopRequest, (), (type, sessionId))

// The key is "appId", singular, although it holds a list.
struct GetAppAvailabilityRequest {
  CastReceiverMessageType type = CastReceiverMessageType::getAppAvailability;
  std::vector<CastAppID> appId;
  bool operator==(const GetAppAvailabilityRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(GetAppAvailabilityRequest, (), (type, appId))

struct ApplicationNamespace {
  std::string name;
  bool operator==(const ApplicationNamespace&) const = default;
};
BOOST_DESCRIBE_STRUCT(ApplicationNamespace, (), (name))

struct Application {
  CastAppID appId;
  std::string displayName;
  std::optional<CastAppSessionID> sessionId;
  std::optional<CastTransportID> transportId;
  std::optional<std::string> statusText;
  std::optional<std::vector<ApplicationNamespace>> namespaces;
  bool operator==(const Application&) const = default;
};
BOOST_DESCRIBE_STRUCT(Application, (), (appId, displayName, sessionId, transportId, statusText, namespaces))

struct Status {
  Volume volume;  // the object must be there, even empty
  std::optional<std::vector<Application>> applications;
  std::optional<bool> isStandBy;
  std::optional<bool> isActiveInput;
  bool operator==(const Status&) const = default;
};
BOOST_DESCRIBE_STRUCT(Status, (), (volume, applications, isStandBy, isActiveInput))

// RECEIVER_STATUS; decodes whatever receiver message type stands in "type".
struct StatusResponse {
  CastReceiverMessageType type = CastReceiverMessageType::receiverStatus;
  Status status;
  bool operator==(const StatusResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(StatusResponse, (), (type, status))

}  // namespace beamwright::CastWire::Receiver
