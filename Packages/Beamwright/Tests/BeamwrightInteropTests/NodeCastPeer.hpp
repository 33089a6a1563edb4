#pragma once
// NodeCastPeer: the castv2 receiver (node/cast_peer.js) as a child process on
// loopback. The constructor waits, with a deadline, for the port it reports; the
// destructor ends the process by its id. The peer also exits by itself when
// its stdin pipe closes, so it cannot outlive a crashed test.

#include "Beamwright/Internal/Transport/Testing/NodePeerProcess.hpp"

#include <chrono>
#include <filesystem>

namespace beamwright::testing {

class NodeCastPeer {
 public:
  // Throws std::runtime_error with the reason (castv2 not installed, node
  // missing, no port reported in time) and the peer's output so far.
  NodeCastPeer(const std::filesystem::path& packageFolder, const std::filesystem::path& certificate,
               const std::filesystem::path& key, std::chrono::seconds deadline = std::chrono::seconds(20));

  unsigned short port() const { return process_.port(); }

 private:
  NodePeerProcess process_;
};

}  // namespace beamwright::testing
