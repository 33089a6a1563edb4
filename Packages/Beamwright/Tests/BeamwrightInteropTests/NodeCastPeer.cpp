#include "NodeCastPeer.hpp"

#include <boost/json/parse.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace beamwright::testing {

namespace {

std::filesystem::path peerScript() { return std::filesystem::path(DRIFTDIAL_INTEROP_DIR) / "node" / "cast_peer.js"; }

}  // namespace

NodeCastPeer::NodeCastPeer(const std::filesystem::path& packageFolder, const std::filesystem::path& certificate,
                           const std::filesystem::path& key, std::chrono::seconds deadline) {
  const auto modules = packageFolder / "node_modules";
  if (!std::filesystem::exists(modules / "castv2" / "package.json")) {
    throw std::runtime_error("the castv2 test peer is not installed in " + packageFolder.string() +
                             " (scripts/test installs it with npm ci before the tests; see install.log there)");
  }
  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const std::string script = peerScript().string();
  const std::string nodePath = "NODE_PATH=" + modules.string();
  const std::string certificateArgument = certificate.string();
  const std::string keyArgument = key.string();
  // Everything the child needs is built before fork: after it, only async-signal-safe calls.
  std::vector<const char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).substr(0, 10) != "NODE_PATH=") {
      environment.push_back(*entry);
    }
  }
  environment.push_back(nodePath.c_str());
  environment.push_back(nullptr);
  const char* argv[] = {"node", script.c_str(), certificateArgument.c_str(), keyArgument.c_str(), nullptr};
  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    ::execvpe("node", const_cast<char* const*>(argv), const_cast<char* const*>(environment.data()));
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  stdinPipe_ = toChild[1];
  stdoutPipe_ = fromChild[0];

  // The first line is {"port": N}.
  std::string output;
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (output.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd descriptor{stdoutPipe_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
      throw std::runtime_error("the castv2 peer reported no port in time; output: " + output);
    }
    char buffer[256];
    const auto count = ::read(stdoutPipe_, buffer, sizeof buffer);
    if (count <= 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      throw std::runtime_error("the castv2 peer exited (status " + std::to_string(status) +
                               "; 127 = node not found); output: " + output);
    }
    output.append(buffer, static_cast<std::size_t>(count));
  }
  const auto line = boost::json::parse(output.substr(0, output.find('\n')));
  port_ = static_cast<unsigned short>(line.at("port").to_number<int>());
}

NodeCastPeer::~NodeCastPeer() {
  if (stdinPipe_ >= 0) {
    ::close(stdinPipe_);
  }
  if (stdoutPipe_ >= 0) {
    ::close(stdoutPipe_);
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace beamwright::testing
