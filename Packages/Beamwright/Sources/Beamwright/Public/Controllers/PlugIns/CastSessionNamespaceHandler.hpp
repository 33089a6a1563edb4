#pragma once
// CastSessionNamespaceHandler: an object plugged into a CastSession that
// receives the inbound messages of one custom namespace (or, with no
// namespace, of every non-core one), text and binary alike.
//
// The session's namespace fan-out calls handle() on the session's executor,
// one event and one handler at a time, and awaits each call: a handler must
// return, or that fan-out stalls and later events queue. The session holds
// registered handlers strongly until they are removed.

#include "Beamwright/Public/Core/CastNamespace.hpp"
#include "Beamwright/Public/Session/CastSessionNamespaceTypes.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>

namespace beamwright {

class CastSession;

class CastSessionNamespaceHandler {
 public:
  virtual ~CastSessionNamespaceHandler() = default;

  // The namespace whose messages arrive here; absent means every non-core namespace.
  virtual std::optional<CastNamespace> namespace_() const { return std::nullopt; }

  // One inbound message of the handler's namespace. Must not throw.
  virtual boost::asio::awaitable<void> handle(CastSessionTypes::NamespaceEvent event, CastSession& session) = 0;
};

}  // namespace beamwright
