#pragma once

// A receiver application id ("CC1AD845"), with the two applications the package knows.

#include "Beamwright/Public/Core/CastIdentifier.hpp"

namespace beamwright {

struct CastAppID : CastIdentifier<CastAppID, std::string> {
  using CastIdentifier::CastIdentifier;

  static const CastAppID& defaultMediaReceiver();  // "CC1AD845"
  static const CastAppID& youtube();               // "233637DE"
};

}  // namespace beamwright
