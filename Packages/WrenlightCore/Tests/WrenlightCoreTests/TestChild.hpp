#pragma once

#include "Platform/Testing/ChildSignal.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace wrenlight::testing {

// The wait status of the child `pid` once it ended within `deadline`; none
// past it (it is left running).
inline std::optional<int> waitForEnd(pid_t pid, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  int status = 0;
  bool ended = false;
  platform::testing::waitUntil([&] { return ended || (ended = ::waitpid(pid, &status, WNOHANG) == pid); }, deadline);
  return ended ? std::optional<int>(status) : std::nullopt;
}

// The running test started again in a process of its own, to play a part (a
// program that quits, is killed or crashes while its decoder works; a
// program whose decoder cannot shut itself in): the test reads part() first
// and plays it instead of testing. A fresh process, where a fork of this
// threaded one could hang on a lock another thread held at the fork. Killed
// and reaped when it goes, if it still runs.
class TestChild {
 public:
  // The part this process plays; none in the test run itself.
  static std::optional<std::string> part() {
    const char* value = std::getenv(kVariable);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }

  explicit TestChild(const std::string& part) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return;
    std::vector<std::string> environment{std::string(kVariable) + "=" + part};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (std::strncmp(*variable, kVariable, std::strlen(kVariable)) != 0) environment.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    char* const argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
    // GoogleTest's report of the one test goes nowhere; its errors show.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, self, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TestChild() {
    if (platform::testing::signalChild(pid_, SIGKILL)) ::waitpid(pid_, nullptr, 0);
  }
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  pid_t pid() const { return pid_; }

  // Its wait status once it ended within `deadline`; none past it.
  std::optional<int> wait(std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    if (pid_ <= 0) return std::nullopt;
    const auto status = waitForEnd(pid_, deadline);
    if (status) pid_ = -1;
    return status;
  }

 private:
  static constexpr const char* kVariable = "WRENLIGHT_TEST_PART";
  pid_t pid_ = -1;
};

}  // namespace wrenlight::testing
