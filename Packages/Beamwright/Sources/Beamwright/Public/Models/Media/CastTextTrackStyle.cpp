/*
 * Emits the JSON coding definitions for the text track style record.
 */
#include "Beamwright/Public/Models/Media/CastTextTrackStyle.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastTextTrackStyle)

}  // namespace beamwright
