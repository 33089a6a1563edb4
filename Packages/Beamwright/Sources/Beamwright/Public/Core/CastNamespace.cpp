/*
 * Each namespace URN is a function-local static, built on first call and returned by reference, so
 * every caller shares one object per namespace.
 */
#include "Beamwright/Public/Core/CastNamespace.hpp"

namespace beamwright {

const CastNamespace& CastNamespace::connection() {
  static const CastNamespace ns{"urn:x-cast:com.google.cast.tp.connection"};
  return ns;
}

const CastNamespace& CastNamespace::heartbeat() {
  static const CastNamespace ns{"urn:x-cast:com.google.cast.tp.heartbeat"};
  return ns;
}

const CastNamespace& CastNamespace::receiver() {
  static const CastNamespace ns{"urn:x-cast:com.google.cast.receiver"};
  return ns;
}

const CastNamespace& CastNamespace::media() {
  static const CastNamespace ns{"urn:x-cast:com.google.cast.media"};
  return ns;
}

const CastNamespace& CastNamespace::multizone() {
  static const CastNamespace ns{"urn:x-cast:com.google.cast.multizone"};
  return ns;
}

const CastNamespace& CastNamespace::youtubeMDX() {
  static const CastNamespace ns{"urn:x-cast:com.google.youtube.mdx"};
  return ns;
}

// Compares by whole string against each of the five core namespaces in turn, so youtubeMDX and any
// other namespace return false.
bool CastNamespace::isCoreChromecastNamespace() const noexcept {
  return *this == connection() || *this == heartbeat() || *this == receiver() || *this == media() ||
         *this == multizone();
}

}  // namespace beamwright
