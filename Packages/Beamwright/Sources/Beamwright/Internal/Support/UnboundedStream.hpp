#pragma once
// UnboundedStream lives in Public/Core now; this include stays for code written before the move.
#include "Beamwright/Public/Core/UnboundedStream.hpp"
