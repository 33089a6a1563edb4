/*
 * Starts the castv2 peer as a child process that runs the test-data script cast_peer.js from the
 * package folder. It is given the certificate path, the key path and the deadline for reporting
 * its port.
 */
#include "NodeCastPeer.hpp"

#include "DriftdialTestPaths.hpp"

namespace beamwright::testing {

NodeCastPeer::NodeCastPeer(const std::filesystem::path& packageFolder, const std::filesystem::path& certificate,
                           const std::filesystem::path& key, std::chrono::seconds deadline)
    : process_("the castv2 peer", packageFolder,
               {(std::filesystem::path(testpaths::kTestDataDir) / "Tests" / "BeamwrightInteropTests" / "node" /
                 "cast_peer.js")
                    .string(),
                certificate.string(), key.string()},
               deadline) {}

}  // namespace beamwright::testing
