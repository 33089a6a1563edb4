/*
 * Emits the JSON coding definitions for the text track record.
 */
#include "Beamwright/Public/Models/Media/CastTextTrack.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastTextTrack)

}  // namespace beamwright
