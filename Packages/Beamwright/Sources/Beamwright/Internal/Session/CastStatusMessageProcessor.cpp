/*
 * Routes status messages from the device into the session state store and into the components that
 * track the current application and media session. apply() first reads only the payload's "type"
 * field, then picks a handler by namespace and type. Each handler decodes its own full response
 * and writes the store. Receiver and media statuses replace their stored value outright. The three
 * multizone handlers start from the stored multizone status and rewrite only their own part, so a
 * member update keeps the casting groups and the other way round. Timestamps come from the
 * injected clock.
 */
#include "Beamwright/Internal/Session/CastStatusMessageProcessor.hpp"

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "Beamwright/Internal/Protocol/Models/Multizone/CastWireMultizone.hpp"
#include "Beamwright/Internal/Session/CastStatusMapping.hpp"
#include "Beamwright/Internal/Support/UTF8Encoding.hpp"
#include "Beamwright/Public/Discovery/CastDiscovery.hpp"

#include <algorithm>

namespace beamwright {

namespace {

// Present and, trimmed of Unicode white space (line breaks included) at both ends, not empty: the trimmed text.
std::optional<std::string> usableName(const std::optional<std::string>& name) {
  if (!name) {
    return std::nullopt;
  }
  const auto trimmed = trimmedUnicodeWhiteSpace(*name);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

// Case-insensitive order of names, folded as the device list folds them (case and diacritics).
bool nameBefore(const std::string& a, const std::string& b) {
  return discovery_names::folded(a) < discovery_names::folded(b);
}

}  // namespace

CastStatusMessageProcessor::CastStatusMessageProcessor(std::shared_ptr<CastSessionStateStore> stateStore,
                                                       std::shared_ptr<CastCommandDispatcher> dispatcher,
                                                       std::shared_ptr<CastMediaController> mediaController, Clock now)
    : stateStore_(std::move(stateStore)),
      dispatcher_(std::move(dispatcher)),
      mediaController_(std::move(mediaController)),
      now_(std::move(now)) {}

// Throws invalidResponse when the decoded object has no "type" key, or when that key's value is
// not a string.
std::string CastStatusMessageProcessor::decodeMessageType(std::string_view payload) {
  const auto object = decodeJSONText<JSONValue::Object>(payload);
  const auto type = object.find("type");
  if (type == object.end() || !type->second.stringValue()) {
    throw CastError::invalidResponse("Missing message type in Cast payload");
  }
  return *type->second.stringValue();
}

// Returns true when a handler took the message and false for any other namespace and type. The
// type is decoded before the namespace is checked, so a payload with no type throws even on a
// namespace no handler serves.
bool CastStatusMessageProcessor::apply(const CastInboundMessage& message) {
  const std::string type = decodeMessageType(message.payloadUTF8);
  const auto& channel = message.route.namespace_;
  const std::string_view payload = message.payloadUTF8;
  if (channel == CastNamespace::receiver() && type == "RECEIVER_STATUS") {
    applyReceiverStatus(payload);
    return true;
  }
  if (channel == CastNamespace::media() && type == "MEDIA_STATUS") {
    applyMediaStatus(payload);
    return true;
  }
  // An unknown multizone type falls through to false, like any unknown namespace.
  if (channel == CastNamespace::multizone()) {
    if (type == "MULTIZONE_STATUS") {
      applyMultizoneStatus(payload);
      return true;
    }
    if (type == "DEVICE_ADDED" || type == "DEVICE_UPDATED" || type == "DEVICE_REMOVED") {
      applyDeviceChange(payload, type == "DEVICE_REMOVED");
      return true;
    }
    if (type == "CASTING_GROUPS") {
      applyCastingGroups(payload);
      return true;
    }
  }
  return false;
}

void CastStatusMessageProcessor::applyReceiverStatus(std::string_view payload) {
  const auto response = CastMessageJSONCodec::decodePayload<CastWire::Receiver::StatusResponse>(payload);
  auto status = CastStatusMapping::mapReceiverStatus(response.status);
  std::optional<CastTransportID> transportID;
  // The transport id comes from the mapped status. A status with no volume level or no application
  // therefore clears the dispatcher's current transport id as well as the stored status.
  if (status && status->app) {
    transportID = status->app->transportID;
  }
  stateStore_->setReceiverStatus(std::move(status));
  dispatcher_->setCurrentApplicationTransportID(std::move(transportID));
}

void CastStatusMessageProcessor::applyMediaStatus(std::string_view payload) {
  const auto response = CastMessageJSONCodec::decodePayload<CastWire::Media::StatusResponse>(payload);
  std::optional<CastMediaStatus> status;
  // Only the first entry of the status array is used. An empty array stores no media status and
  // clears the media controller's session id.
  if (!response.status.empty()) {
    status = CastStatusMapping::mapMediaStatus(response.status.front(), now_());
  }
  std::optional<CastMediaSessionID> mediaSessionID;
  if (status) {
    mediaSessionID = status->mediaSessionID;
  }
  stateStore_->setMediaStatus(std::move(status));
  mediaController_->setMediaSessionID(std::move(mediaSessionID));
}

void CastStatusMessageProcessor::applyMultizoneStatus(std::string_view payload) {
  const auto response = CastMessageJSONCodec::decodePayload<CastWire::Multizone::StatusResponse>(payload);
  // Starting from the stored status keeps the casting groups. The members are rebuilt from this
  // message alone, in the device's order, skipping any with a blank name.
  CastMultizoneStatus status = stateStore_->multizoneStatus().value_or(CastMultizoneStatus{});
  status.members.clear();
  if (response.status.devices) {
    for (const auto& device : *response.status.devices) {
      if (auto name = usableName(device.name)) {
        status.members.push_back(CastMultizoneMember{device.deviceId, std::move(*name)});
      }
    }
  }
  status.lastUpdated = now_();
  stateStore_->setMultizoneStatus(std::move(status));
}

void CastStatusMessageProcessor::applyDeviceChange(std::string_view payload, bool removed) {
  const auto response = CastMessageJSONCodec::decodePayload<CastWire::Multizone::DeviceDeltaResponse>(payload);
  // DEVICE_REMOVED needs a deviceId, and the add and update types need a device object. Without it
  // the handler returns before anything is stored.
  if ((!removed && !response.device) || (removed && !response.deviceId)) {
    return;  // nothing to apply, nothing stored or emitted
  }
  CastMultizoneStatus status = stateStore_->multizoneStatus().value_or(CastMultizoneStatus{});
  auto& members = status.members;
  if (removed) {
    // Removing an id that is not listed changes no member, but the status is still re-stored with
    // a new timestamp and an event is emitted.
    std::erase_if(members, [&](const CastMultizoneMember& member) { return member.id == *response.deviceId; });
  } else if (auto name = usableName(response.device->name)) {
    CastMultizoneMember member{response.device->deviceId, std::move(*name)};
    auto existing = std::find_if(members.begin(), members.end(),
                                 [&](const CastMultizoneMember& candidate) { return candidate.id == member.id; });
    // A known id is replaced in place, so an update changes the name without duplicating the
    // member.
    if (existing != members.end()) {
      *existing = std::move(member);
    } else {
      members.push_back(std::move(member));
    }
    // The list is re-sorted by folded name after every add or update. For example, adding
    // "Kitchen" to [Den, Office] gives [Den, Kitchen, Office]. Removals and MULTIZONE_STATUS do
    // not sort.
    std::stable_sort(members.begin(), members.end(), [](const CastMultizoneMember& a, const CastMultizoneMember& b) {
      return nameBefore(a.name, b.name);
    });
  }
  status.lastUpdated = now_();
  stateStore_->setMultizoneStatus(std::move(status));
}

void CastStatusMessageProcessor::applyCastingGroups(std::string_view payload) {
  const auto response = CastMessageJSONCodec::decodePayload<CastWire::Multizone::CastingGroupsResponse>(payload);
  std::vector<CastWire::Multizone::CastingGroupsResponse::Group> groups;
  // The groups may sit at top level or under "status". The top-level list wins when both are
  // present, and having neither clears the stored groups.
  if (response.groups) {
    groups = *response.groups;
  } else if (response.status && response.status->groups) {
    groups = *response.status->groups;
  }
  CastMultizoneStatus status = stateStore_->multizoneStatus().value_or(CastMultizoneStatus{});
  status.castingGroups.clear();
  for (const auto& group : groups) {
    auto name = usableName(group.name);
    // A group is kept only with both an id and a non-blank name.
    if (group.deviceId && name) {
      status.castingGroups.push_back(CastCastingGroup{*group.deviceId, std::move(*name)});
    }
  }
  status.lastUpdated = now_();
  stateStore_->setMultizoneStatus(std::move(status));
}

}  // namespace beamwright
