/*
 * Provides CastRunningApp's JSON record coding through the shared coding macro.
 */
#include "Beamwright/Public/Models/Device/CastRunningApp.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastRunningApp)

}  // namespace beamwright
