#pragma once

// A Cast channel namespace URN, with the namespaces the package speaks itself.

#include "Beamwright/Public/Core/CastIdentifier.hpp"

namespace beamwright {

struct CastNamespace : CastIdentifier<CastNamespace, std::string> {
  using CastIdentifier::CastIdentifier;

  static const CastNamespace& connection();  // "urn:x-cast:com.google.cast.tp.connection"
  static const CastNamespace& heartbeat();   // "urn:x-cast:com.google.cast.tp.heartbeat"
  static const CastNamespace& receiver();    // "urn:x-cast:com.google.cast.receiver"
  static const CastNamespace& media();       // "urn:x-cast:com.google.cast.media"
  static const CastNamespace& multizone();   // "urn:x-cast:com.google.cast.multizone"
  static const CastNamespace& youtubeMDX();  // "urn:x-cast:com.google.youtube.mdx"

  // True exactly for the five namespaces the session handles itself (connection, heartbeat,
  // receiver, media, multizone), by whole-string comparison; false for youtubeMDX and the rest.
  bool isCoreChromecastNamespace() const noexcept;
};

}  // namespace beamwright
