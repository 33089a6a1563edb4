#include "Platform/Testing/ChildSignal.hpp"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

namespace {

pid_t startSleeper() {
  char program[] = "/bin/sleep";
  char seconds[] = "300";
  char* const argv[] = {program, seconds, nullptr};
  char* const envp[] = {nullptr};
  pid_t pid = -1;
  return ::posix_spawn(&pid, program, nullptr, nullptr, argv, envp) == 0 ? pid : -1;
}

// Only a child not yet reaped gets the signal. The ids it must refuse get
// signal 0 (a check that sends nothing), so that a helper that let them
// through would fail here without ending this test run, its process group or
// the user's processes.
TEST(ChildSignal, reachesOnlyAChildOfOursNotYetReaped) {
  for (const pid_t id : {pid_t(0), pid_t(-1), -::getpid(), ::getpid(), ::getppid(), pid_t(1)}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(platform::testing::signalChild(id, 0));
  }

  const pid_t child = startSleeper();
  ASSERT_GT(child, 0);
  ASSERT_TRUE(platform::testing::signalChild(child, SIGKILL));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_FALSE(platform::testing::signalChild(child, 0)) << "reaped: its id may be another's by now";
}

}  // namespace
