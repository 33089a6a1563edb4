#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::testing {

// The one way tests send a signal to another process: only to `pid` when it
// is a child of this process not yet reaped, never to 0 or a negative id
// (kill() reads those as a process group, or every process the user owns) nor
// to an id already given back and reused. The process is pinned by a pidfd
// before its parent is read, and signalled through that pidfd: one reaped in
// between is not replaced by another that took its id. True when sent. Any
// thread.
inline bool signalChild(pid_t pid, int signal) {
  if (pid <= 0) return false;
  const int pinned = int(::syscall(SYS_pidfd_open, pid, 0));
  if (pinned < 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) state ppid …": the name may hold anything but ends at the last ')'.
  const std::size_t nameEnd = text.rfind(')');
  pid_t parent = 0;
  if (nameEnd != std::string::npos && nameEnd + 4 < text.size()) parent = pid_t(std::atol(text.c_str() + nameEnd + 4));
  // The pidfd's process, if it is still alive, holds the id read above: its parent is the one read.
  const bool sent = parent == ::getpid() && ::syscall(SYS_pidfd_send_signal, pinned, signal, nullptr, 0) == 0;
  const int error = errno;
  ::close(pinned);
  errno = error;
  return sent;
}

}  // namespace platform::testing
