/*
 * Provides CastImage's JSON record coding through the shared coding macro.
 */
#include "Beamwright/Public/Models/Media/CastImage.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastImage)

}  // namespace beamwright
