/*
 * Gives CastMultizoneMember its JSON record coding through the shared coding macro.
 */
#include "Beamwright/Public/Models/Device/CastMultizoneMember.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastMultizoneMember)

}  // namespace beamwright
