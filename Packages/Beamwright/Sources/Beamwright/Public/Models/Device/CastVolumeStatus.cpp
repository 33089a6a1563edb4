/*
 * Gives CastVolumeStatus its JSON record coding by expanding the shared coding macro.
 */
#include "Beamwright/Public/Models/Device/CastVolumeStatus.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastVolumeStatus)

}  // namespace beamwright
