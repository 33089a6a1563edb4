/*
 * Defines the JSON coding declared inside the two YouTube controller records, one member per
 * public field.
 */
#include "Beamwright/Public/Controllers/YouTube/CastYouTubeControllerTypes.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastYouTubeControllerTypes::SessionStatus)
BEAMWRIGHT_JSON_RECORD_CODING(CastYouTubeControllerTypes::QuickPlayRequest)

}  // namespace beamwright
