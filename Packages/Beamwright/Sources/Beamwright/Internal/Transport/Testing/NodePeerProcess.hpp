#pragma once
// NodePeerProcess: a node script from a castv2 test peer folder as a child
// process, with the folder's node_modules on NODE_PATH. The constructor waits,
// with a deadline, for the {"port": N} line the script prints first; the
// destructor ends the process by its id. The script is expected to exit by
// itself when its stdin pipe closes, so it cannot outlive a crashed test.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace beamwright::testing {

class NodePeerProcess {
 public:
  // `name` names the peer in errors; `arguments` follow "node". Throws
  // std::runtime_error with the reason (castv2 not installed in `peerFolder`,
  // node missing, no port in time) and the peer's output so far.
  NodePeerProcess(std::string name, const std::filesystem::path& peerFolder, const std::vector<std::string>& arguments,
                  std::chrono::seconds deadline);
  ~NodePeerProcess();

  NodePeerProcess(const NodePeerProcess&) = delete;
  NodePeerProcess& operator=(const NodePeerProcess&) = delete;

  unsigned short port() const { return port_; }
  // Writes `line` and a newline to the script's stdin; throws std::runtime_error when the script
  // no longer reads it.
  void writeLine(const std::string& line);

 private:
  pid_t pid_ = -1;
  int stdinPipe_ = -1;
  int stdoutPipe_ = -1;
  unsigned short port_ = 0;
};

}  // namespace beamwright::testing
