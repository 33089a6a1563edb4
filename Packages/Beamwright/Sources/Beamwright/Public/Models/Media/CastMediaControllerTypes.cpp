/*
 * Emits the JSON coding definitions that the record macro in the header declares, one line for
 * each of the six option records of the load and queue commands.
 */
#include "Beamwright/Public/Models/Media/CastMediaControllerTypes.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastMediaControllerTypes::LoadOptions)
BEAMWRIGHT_JSON_RECORD_CODING(CastMediaControllerTypes::QueueLoadOptions)
BEAMWRIGHT_JSON_RECORD_CODING(CastMediaControllerTypes::QueueInsertOptions)
BEAMWRIGHT_JSON_RECORD_CODING(CastMediaControllerTypes::QueueUpdateOptions)
BEAMWRIGHT_JSON_RECORD_CODING(CastMediaControllerTypes::QueueRemoveOptions)
BEAMWRIGHT_JSON_RECORD_CODING(CastMediaControllerTypes::QueueReorderOptions)

}  // namespace beamwright
