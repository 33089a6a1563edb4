#include "Platform/Lifecycle/FatalSignalReport.hpp"

#include <execinfo.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

struct FatalSignal {
  int number;
  const char* name;
  const char* meaning;
};
constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV", "invalid memory access"},
    {SIGABRT, "SIGABRT", "aborted"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGFPE, "SIGFPE", "arithmetic error"},
    {SIGILL, "SIGILL", "illegal instruction"},
};
constexpr int kMostFrames = 64;
volatile std::sig_atomic_t reporting = 0;

void say(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, left);
    if (written <= 0 && errno != EINTR) return;
    if (written > 0) {
      text += written;
      left -= static_cast<std::size_t>(written);
    }
  }
}

extern "C" void onFatalSignal(int number) {
  // The disposition is back to the default (SA_RESETHAND): a fault while
  // reporting, or the raise below once this returns, ends the process.
  if (reporting == 0) {
    reporting = 1;
    const FatalSignal* signal = nullptr;
    for (const FatalSignal& known : kFatalSignals)
      if (known.number == number) signal = &known;
    char thread[17] = {};
    ::prctl(PR_GET_NAME, thread, 0, 0, 0);
    say(program_invocation_short_name);
    say(": fatal signal ");
    say(signal != nullptr ? signal->name : "?");
    say(" (");
    say(signal != nullptr ? signal->meaning : "unknown");
    say(") in thread \"");
    say(thread);
    say("\"; backtrace:\n");
    void* frames[kMostFrames];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, kMostFrames), STDERR_FILENO);
  }
  // Sent by raise() or kill(): sent again, it is delivered with the default
  // action once this handler returns. A fault in the code returns to the
  // faulting instruction, which faults again.
  std::raise(number);
}

}  // namespace

void installFatalSignalReport() {
  // backtrace() loads its unwinder on first use, which a signal handler must not.
  void* warmUp[1];
  ::backtrace(warmUp, 1);
  // A stack overflow leaves no stack to report on: the handler gets its own.
  static char alternate[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (const FatalSignal& signal : kFatalSignals) ::sigaction(signal.number, &action, nullptr);
}

}  // namespace platform
