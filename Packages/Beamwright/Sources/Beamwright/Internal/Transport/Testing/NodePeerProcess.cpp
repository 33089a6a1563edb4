/*
 * Starts node with the given arguments as a child whose standard input and output are pipes. It
 * blocks until the script's first output line, a JSON object, and keeps its "port". writeLine()
 * then sends the script commands on its input. The destructor closes both pipes, kills the child
 * and reaps it.
 */
#include "Beamwright/Internal/Transport/Testing/NodePeerProcess.hpp"

#include <boost/json/parse.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace beamwright::testing {

NodePeerProcess::NodePeerProcess(std::string name, const std::filesystem::path& peerFolder,
                                 const std::vector<std::string>& arguments, std::chrono::seconds deadline) {
  const auto modules = peerFolder / "node_modules";
  if (!std::filesystem::exists(modules / "castv2" / "package.json")) {
    throw std::runtime_error("the castv2 test peer is not installed in " + peerFolder.string() +
                             " (scripts/test installs it with npm ci before the tests; see install.log there)");
  }
  int toChild[2];
  int fromChild[2];
  // O_CLOEXEC keeps these ends out of the exec'd program. dup2 below makes copies on descriptors 0
  // and 1 without that flag, so the script inherits only those.
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Everything the child needs is built before fork: after it, only async-signal-safe calls.
  std::vector<const char*> argv = {"node"};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const std::string nodePath = "NODE_PATH=" + modules.string();
  std::vector<const char*> environment;
  // Any inherited NODE_PATH is dropped and the peer folder's own is added, so the script sees
  // exactly one.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).substr(0, 10) != "NODE_PATH=") environment.push_back(*entry);
  }
  environment.push_back(nodePath.c_str());
  environment.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  // In the child, exec replaces the process. _exit(127) is reached only when exec failed, and it
  // runs none of the parent's exit handlers.
  if (pid_ == 0) {
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    ::execvpe("node", const_cast<char* const*>(argv.data()), const_cast<char* const*>(environment.data()));
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // With the child's ends closed above, a read returns 0 once the child closes its standard
  // output, for instance by exiting.
  stdinPipe_ = toChild[1];
  stdoutPipe_ = fromChild[0];

  std::string output;
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (output.find('\n') == std::string::npos) {
    // The time left is recomputed on each pass, so one deadline covers every read: of 5 s with 3 s
    // gone, poll waits at most 2000 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd descriptor{stdoutPipe_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
      throw std::runtime_error(name + " reported no port in time; output: " + output);
    }
    char buffer[256];
    const auto count = ::read(stdoutPipe_, buffer, sizeof buffer);
    if (count <= 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // The child is reaped here, so pid_ is cleared and the destructor sends no signal to that
      // id.
      pid_ = -1;
      throw std::runtime_error(name + " exited (status " + std::to_string(status) +
                               "; 127 = node not found); output: " + output);
    }
    output.append(buffer, static_cast<std::size_t>(count));
  }
  // Only the first line counts, and output after its newline is dropped. parse() and at() throw on
  // a line that is not JSON or has no port.
  const auto line = boost::json::parse(output.substr(0, output.find('\n')));
  port_ = static_cast<unsigned short>(line.at("port").to_number<int>());
}

void NodePeerProcess::writeLine(const std::string& line) {
  const std::string text = line + "\n";
  // A script that exited would raise SIGPIPE, which ends the test process: held back on this
  // thread and discarded, so that the write fails with EPIPE instead.
  sigset_t pipeSignal;
  sigset_t previous;
  ::sigemptyset(&pipeSignal);
  ::sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  std::size_t written = 0;
  while (written < text.size()) {
    const auto count = ::write(stdinPipe_, text.data() + written, text.size() - written);
    // A partial write continues from where it stopped, and an interrupted write is retried.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  if (written < text.size()) {
    // With a zero timeout, a pending SIGPIPE is taken without waiting, so restoring the mask below
    // does not deliver it.
    const timespec none{0, 0};
    ::sigtimedwait(&pipeSignal, nullptr, &none);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (written < text.size()) throw std::runtime_error("the node peer no longer reads its stdin");
}

NodePeerProcess::~NodePeerProcess() {
  if (stdinPipe_ >= 0) ::close(stdinPipe_);
  if (stdoutPipe_ >= 0) ::close(stdoutPipe_);
  // SIGKILL follows the closed pipes whether or not the script already exits on end of input.
  // waitpid is retried on EINTR so the child is always reaped.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace beamwright::testing
