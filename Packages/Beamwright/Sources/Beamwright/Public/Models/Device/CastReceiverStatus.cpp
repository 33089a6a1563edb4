/*
 * Gives CastReceiverStatus its JSON record coding through the shared coding macro.
 */
#include "Beamwright/Public/Models/Device/CastReceiverStatus.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastReceiverStatus)

}  // namespace beamwright
