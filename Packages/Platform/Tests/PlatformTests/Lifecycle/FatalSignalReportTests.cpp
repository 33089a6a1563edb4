#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "Platform/Lifecycle/FatalSignalReport.hpp"

namespace fatal_signal_report_tests {

namespace {

struct Ending {
  std::string console;  // what the child wrote to stderr
  int signal = 0;       // that ended it; 0 when it exited
};

// Runs `crash` in a child process with the report installed; what it said, and how it ended.
Ending inAChild(const std::function<void()>& crash) {
  int pipe[2];
  if (::pipe(pipe) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe[1], STDERR_FILENO);
    ::close(pipe[0]);
    const rlimit noCore{0, 0};  // the test's crashes leave no cores behind
    ::setrlimit(RLIMIT_CORE, &noCore);
    platform::installFatalSignalReport();
    crash();
    ::_exit(0);
  }
  ::close(pipe[1]);
  Ending ending;
  char chunk[4096];
  for (ssize_t got; (got = ::read(pipe[0], chunk, sizeof chunk)) != 0;)
    if (got > 0) ending.console.append(chunk, static_cast<std::size_t>(got));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
  return ending;
}

int frameLines(const std::string& text) {
  int frames = 0;
  for (std::size_t at = text.find("[0x"); at != std::string::npos; at = text.find("[0x", at + 1)) ++frames;
  return frames;
}

// Recurses until the stack runs out (a depth below zero never comes).
[[gnu::noinline]] int overflowTheStack(int depth) {
  if (depth < 0) return 0;
  volatile char room[1024];
  room[0] = static_cast<char>(depth);
  return overflowTheStack(depth + 1) + room[0];
}

[[gnu::noinline]] void writeThroughNull() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

// The line of `text` that holds `part`, without its line break; empty when none does.
std::string lineWith(const std::string& text, const std::string& part) {
  const std::size_t at = text.find(part);
  if (at == std::string::npos) return {};
  const std::size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  return text.substr(start, text.find('\n', at) - start);
}

// What a shell command wrote to its standard output.
std::string outputOf(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    ::pclose(pipe);
  }
  return output;
}

}  // namespace

// Each fatal signal, met in the code or sent: one line names it and the
// thread, the backtrace follows, and the process still ends by that signal.
TEST(FatalSignalReportTest, aFatalSignalLeavesALineWithItsBacktraceAndStillEndsTheProcess) {
  struct Case {
    const char* name;
    int signal;
    std::function<void()> crash;
  };
  const Case cases[] = {
      {"SIGSEGV", SIGSEGV,
       [] {
         volatile int* nowhere = nullptr;
         *nowhere = 1;
       }},
      {"SIGABRT", SIGABRT, [] { std::abort(); }},
      {"SIGBUS", SIGBUS, [] { std::raise(SIGBUS); }},
      {"SIGFPE", SIGFPE, [] { std::raise(SIGFPE); }},
      {"SIGILL", SIGILL, [] { std::raise(SIGILL); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ending ending = inAChild(c.crash);
    EXPECT_EQ(ending.signal, c.signal) << ending.console;
    const std::string line = ending.console.substr(0, ending.console.find('\n'));
    EXPECT_NE(line.find(std::string("fatal signal ") + c.name), std::string::npos) << ending.console;
    EXPECT_NE(line.find("in thread \""), std::string::npos) << ending.console;
    EXPECT_GE(frameLines(ending.console), 3) << ending.console;
  }
}

// A thread's stack overflow needs a stack of the thread's own for the report:
// without one the process ended without a word.
TEST(FatalSignalReportTest, aStackOverflowOnAThreadOfOursIsReported) {
  const Ending ending = inAChild([] {
    std::thread([] {
      ::pthread_setname_np(::pthread_self(), "overflowing");
      platform::giveThreadASignalStack();
      overflowTheStack(0);
    }).join();
  });
  EXPECT_EQ(ending.signal, SIGSEGV) << ending.console;
  const std::string line = lineWith(ending.console, "fatal signal");
  EXPECT_NE(line.find("fatal signal SIGSEGV"), std::string::npos) << ending.console;
  EXPECT_NE(line.find("in thread \"overflowing\""), std::string::npos) << ending.console;
  EXPECT_GE(frameLines(ending.console), 3) << ending.console;
}

// The main thread's stack for the report lasts to the end of the process: an
// overflow in what runs at exit, after the thread's own objects have gone, is
// reported too.
TEST(FatalSignalReportTest, aStackOverflowWhileTheProgramExitsIsReported) {
  const Ending ending = inAChild([] {
    std::atexit([] { overflowTheStack(0); });
    std::exit(0);
  });
  EXPECT_EQ(ending.signal, SIGSEGV) << ending.console;
  EXPECT_NE(lineWith(ending.console, "fatal signal").find("fatal signal SIGSEGV"), std::string::npos) << ending.console;
}

// The program's own frames show as bare offsets (it has no dynamic symbols):
// the report ends with the command that names them from its symbol table.
TEST(FatalSignalReportTest, theReportEndsWithTheCommandThatNamesTheProgramsOwnFrames) {
  const Ending ending = inAChild([] { writeThroughNull(); });
  ASSERT_EQ(ending.signal, SIGSEGV) << ending.console;
  const std::string line = lineWith(ending.console, "addr2line ");
  ASSERT_FALSE(line.empty()) << ending.console;
  const std::string names = outputOf(line.substr(line.find("addr2line ")) + " 2>&1");
  EXPECT_NE(names.find("writeThroughNull"), std::string::npos) << line << "\n" << names;
  EXPECT_NE(names.find("inAChild"), std::string::npos) << names;
}

}  // namespace fatal_signal_report_tests
