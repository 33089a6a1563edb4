#pragma once
// The device's status payloads as the package's public status values. Pure
// functions: values that do not convert (a content, track or image URL that is
// not a URL, a release date that does not parse, an unknown metadata type)
// drop only themselves, never the status.

#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaStatus.hpp"
#include "Beamwright/Internal/Protocol/Models/Receiver/CastWireReceiver.hpp"
#include "Beamwright/Public/Models/Device/CastReceiverStatus.hpp"
#include "Beamwright/Public/Models/Media/CastMediaStatus.hpp"

#include <chrono>
#include <optional>

namespace beamwright::CastStatusMapping {

// Absent when the status carries no volume level. The first application only.
std::optional<CastReceiverStatus> mapReceiverStatus(const CastWire::Receiver::Status& status);

// One MEDIA_STATUS entry, stamped with `now`.
CastMediaStatus mapMediaStatus(const CastWire::Media::Status& status, std::chrono::system_clock::time_point now);

// By "metadataType" 0 to 4; any other number gives no metadata.
std::optional<CastMediaMetadata> mapMediaMetadata(const CastWire::Media::Metadata& metadata);

}  // namespace beamwright::CastStatusMapping
