/*
 * Emits the JSON coding definitions for the queue item record.
 */
#include "Beamwright/Public/Models/Media/CastQueueItem.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastQueueItem)

}  // namespace beamwright
