/*
 * Each known application id lives in a function-local static, built on first call and returned by
 * reference.
 */
#include "Beamwright/Public/Core/CastAppID.hpp"

namespace beamwright {

const CastAppID& CastAppID::defaultMediaReceiver() {
  static const CastAppID id{"CC1AD845"};
  return id;
}

const CastAppID& CastAppID::youtube() {
  static const CastAppID id{"233637DE"};
  return id;
}

}  // namespace beamwright
