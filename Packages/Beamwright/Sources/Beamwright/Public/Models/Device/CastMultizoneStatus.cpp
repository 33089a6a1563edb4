/*
 * Provides CastMultizoneStatus's JSON record coding by expanding the shared coding macro.
 */
#include "Beamwright/Public/Models/Device/CastMultizoneStatus.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastMultizoneStatus)

}  // namespace beamwright
