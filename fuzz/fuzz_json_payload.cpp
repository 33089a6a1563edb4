// Feeds arbitrary text to every JSON payload decoder of the cast package. A decoder may
// reject the text (JSONDecodingError) but must not crash, and whatever it accepts must
// encode and decode back to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONDecodingError.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastInboundMessage.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastMediaMessageType.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastMultizoneMessageType.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastReceiverMessageType.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastRequestIDGenerator.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireConnection.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireHeartbeat.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaCommands.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaQueue.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaStatus.hpp"
#include "Beamwright/Internal/Protocol/Models/Multizone/CastWireMultizone.hpp"
#include "Beamwright/Internal/Protocol/Models/Receiver/CastWireReceiver.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"
#include "Beamwright/Public/Models/Media/CastMediaStatus.hpp"
#include "Beamwright/Public/Models/Media/CastQueueItem.hpp"
#include "Beamwright/Public/Session/CastSessionConfiguration.hpp"
#include "Beamwright/Public/Session/CastSessionNamespaceTypes.hpp"
#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"
#include "Beamwright/Public/Models/Device/CastMultizoneStatus.hpp"
#include "Beamwright/Public/Models/Device/CastReceiverStatus.hpp"

namespace {

using namespace beamwright;

// Decodes T; when that succeeds, its encoding must decode to an equal value.
template <typename T>
void checkRoundTrip(std::string_view text) {
  T value;
  try {
    value = CastMessageJSONCodec::decodePayload<T>(text);
  } catch (const JSONDecodingError&) {
    return;
  }
  const std::string encoded = CastMessageJSONCodec::encodeTree(toJSON(value));
  if (!(CastMessageJSONCodec::decodePayload<T>(encoded) == value)) std::abort();
}

// Decodes T and encodes it once; for types whose coding is not exact (dates).
template <typename T>
void checkDecodes(std::string_view text) {
  try {
    const T value = CastMessageJSONCodec::decodePayload<T>(text);
    (void)CastMessageJSONCodec::encodeTree(toJSON(value));
  } catch (const JSONDecodingError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  checkRoundTrip<JSONValue>(text);
  checkRoundTrip<JSONValue::Object>(text);
  checkRoundTrip<CastMessageRoute>(text);
  checkRoundTrip<CastInboundMessage>(text);
  checkRoundTrip<CastRequestIDGenerator>(text);
  checkRoundTrip<CastMediaMessageType>(text);
  checkRoundTrip<CastReceiverMessageType>(text);
  checkRoundTrip<CastMultizoneMessageType>(text);
  checkRoundTrip<CastWire::Connection::ConnectRequest>(text);
  checkRoundTrip<CastWire::Heartbeat::Message>(text);
  checkRoundTrip<CastDeviceDescriptor>(text);
  checkRoundTrip<CastReceiverStatus>(text);
  checkDecodes<CastMultizoneStatus>(text);
  // Inbound status messages of the receiver, media and multizone namespaces.
  checkRoundTrip<CastWire::Receiver::StatusResponse>(text);
  checkRoundTrip<CastWire::Media::StatusResponse>(text);
  checkRoundTrip<CastWire::Multizone::StatusResponse>(text);
  checkRoundTrip<CastWire::Multizone::DeviceDeltaResponse>(text);
  checkRoundTrip<CastWire::Multizone::CastingGroupsResponse>(text);
  // Outbound records decode too; LOAD and the queue requests nest every media record.
  checkRoundTrip<CastWire::Media::LoadRequest>(text);
  checkRoundTrip<CastWire::Media::SeekRequest>(text);
  checkRoundTrip<CastWire::Media::EditTracksInfoRequest>(text);
  checkRoundTrip<CastWire::Media::QueueLoadRequest>(text);
  checkRoundTrip<CastWire::Media::QueueUpdateRequest>(text);
  checkRoundTrip<CastWire::Receiver::GetAppAvailabilityRequest>(text);
  // The public values' own forms.
  checkRoundTrip<CastQueueItem>(text);
  checkRoundTrip<CastMediaStatus>(text);
  checkRoundTrip<CastSessionTypes::Configuration>(text);
  checkRoundTrip<CastSessionTypes::NamespaceTarget>(text);
  checkRoundTrip<CastSessionTypes::NamespaceMessage>(text);
  checkRoundTrip<CastSessionTypes::ControllerToken>(text);
  return 0;
}
