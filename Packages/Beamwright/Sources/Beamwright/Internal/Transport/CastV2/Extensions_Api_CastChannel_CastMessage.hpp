#pragma once
// The generated Cast channel envelope (cast_channel.proto, lite runtime) under
// the name the package's code uses.

#include "Beamwright/Internal/Transport/CastV2/Generated/cast_channel.pb.h"

namespace beamwright {

using Extensions_Api_CastChannel_CastMessage = extensions::api::cast_channel::CastMessage;

}  // namespace beamwright
