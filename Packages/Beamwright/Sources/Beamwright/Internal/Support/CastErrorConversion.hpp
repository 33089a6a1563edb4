#pragma once

#include "Beamwright/Public/Core/CastError.hpp"

#include <exception>
#include <string>

namespace beamwright {

// Any failure as the CastError a caller sees: a CastError unchanged, anything
// else wrapped by `wrap` with its text ("unknown error" when it has none).
CastError asCastError(std::exception_ptr failure, CastError (*wrap)(std::string) = &CastError::connectionFailed);

}  // namespace beamwright
