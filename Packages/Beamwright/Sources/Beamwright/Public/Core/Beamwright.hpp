#pragma once

// The package's namespace marker; it has no members and does nothing.

namespace beamwright {

struct Beamwright {};

}  // namespace beamwright
