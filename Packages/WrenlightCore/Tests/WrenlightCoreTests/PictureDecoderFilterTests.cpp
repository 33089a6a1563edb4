#include "WrenlightCore/PictureDecoderFilter.hpp"

#include "Platform/Testing/ChildSignal.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "TestChild.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <linux/sched.h>
#include <unistd.h>

#include <optional>

namespace wrenlight {
namespace {

// `call` made by a process of its own after it put itself under the filter:
// its wait status (an exit status of 0 when the call came back), none when it
// did not end within the deadline. The child makes system calls only, nothing
// a lock held at the fork by another of this process's threads could stop.
std::optional<int> underTheFilter(long (*call)(pid_t parent)) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);  // an ending by the filter dumps none
    if (!PictureDecoderFilter::install()) ::syscall(SYS_exit_group, 3);
    (void)call(parent);
    ::syscall(SYS_exit_group, 0);
  }
  if (child < 0) return std::nullopt;
  const auto status = testing::waitForEnd(child);
  if (!status && platform::testing::signalChild(child, SIGKILL)) ::waitpid(child, nullptr, 0);
  return status;
}

// What a decode needs passes; anything else ends the process at once, in
// particular a signal to another of the user's processes and memory made
// executable, which a decoder taken over through a reader's fault would use.
TEST(PictureDecoderFilter, letsThroughWhatDecodingNeedsAndEndsTheProcessOnAnythingElse) {
  platform::testing::ensureApplication();
  struct Call {
    const char* name;
    long (*call)(pid_t parent);
    bool passes;
  };
  const Call calls[] = {
      {"reads what is open", [](pid_t) { return ::syscall(SYS_read, -1, nullptr, 0); }, true},
      {"maps memory for data",
       [](pid_t) { return ::syscall(SYS_mmap, 0, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); },
       true},
      {"maps memory to run",
       [](pid_t) { return ::syscall(SYS_mmap, 0, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); },
       false},
      {"makes its memory executable",
       [](pid_t) {
         alignas(4096) static char page[4096];
         return ::syscall(SYS_mprotect, page, sizeof page, PROT_READ | PROT_EXEC);
       },
       false},
      // A process or a thread of its own (fork(), pthread_create()): one the
      // filter let through would serve as the decoder outside its limits.
      {"starts a process (clone)", [](pid_t) { return ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0); }, false},
      {"starts a process (clone3)",
       [](pid_t) {
         clone_args arguments{};
         arguments.exit_signal = SIGCHLD;
         return ::syscall(SYS_clone3, &arguments, sizeof arguments);
       },
       false},
      {"signals another process", [](pid_t parent) { return ::syscall(SYS_tgkill, parent, parent, 0); }, false},
      {"opens a file", [](pid_t) { return ::syscall(SYS_openat, AT_FDCWD, "/proc/self/status", O_RDONLY); }, false},
      {"makes a socket", [](pid_t) { return ::syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0); }, false},
      {"starts a program", [](pid_t) { return ::syscall(SYS_execve, "/bin/true", nullptr, nullptr); }, false},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    const auto status = underTheFilter(call.call);
    ASSERT_TRUE(status) << "did not end";
    if (call.passes) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSYS) << "status " << *status;
    }
  }
}

}  // namespace
}  // namespace wrenlight
