#include "Platform/Lifecycle/FatalSignalReport.hpp"

#include <execinfo.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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
constexpr std::size_t kSignalStackBytes = 64 * 1024;
volatile std::sig_atomic_t reporting = 0;

// The program's own file, where its code is loaded and where its load address
// puts file address 0: backtrace_symbols_fd() shows the program's own frames as
// bare offsets (it exports no symbols), which addr2line names from the file's
// symbol table. Set once, before any handler can read it.
struct Program {
  const char* quotedPath = nullptr;  // for a shell, in single quotes; never freed, as a crash may come at exit
  std::uintptr_t base = 0;
  std::uintptr_t codeStart = 0;
  std::uintptr_t codeEnd = 0;
};
Program program;

void findProgram() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return;
  std::string quoted(1, '\'');
  for (const char c : std::string_view(path, static_cast<std::size_t>(length))) {
    if (c == '\'')
      quoted.append("'\\''");
    else
      quoted.push_back(c);
  }
  quoted.push_back('\'');
  char* kept = new char[quoted.size() + 1];
  std::memcpy(kept, quoted.c_str(), quoted.size() + 1);
  program.quotedPath = kept;
  // The first object listed is the program itself.
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        program.base = info->dlpi_addr;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
          const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          if (program.codeStart == 0 || start < program.codeStart) program.codeStart = start;
          if (start + segment.p_memsz > program.codeEnd) program.codeEnd = start + segment.p_memsz;
        }
        return 1;
      },
      nullptr);
}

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

void sayHex(std::uintptr_t value) {
  char digits[2 + 2 * sizeof value + 1];
  char* at = digits + sizeof digits - 1;
  *at = '\0';
  do {
    *--at = "0123456789abcdef"[value % 16];
    value /= 16;
  } while (value != 0);
  *--at = 'x';
  *--at = '0';
  say(at);
}

// The addr2line command that names the program's own frames among `frames`.
void sayHowToNameOwnFrames(void* const* frames, int count) {
  if (program.quotedPath == nullptr) return;
  bool any = false;
  for (int i = 0; i < count; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
    if (address < program.codeStart || address >= program.codeEnd) continue;
    if (!any) {
      say(program_invocation_short_name);
      say(": its own frames above are named by: addr2line -C -f -e ");
      say(program.quotedPath);
      any = true;
    }
    say(" ");
    sayHex(address - program.base);
  }
  if (any) say("\n");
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
    const int count = ::backtrace(frames, kMostFrames);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    sayHowToNameOwnFrames(frames, count);
  }
  // Sent by raise() or kill(): sent again, it is delivered with the default
  // action once this handler returns. A fault in the code returns to the
  // faulting instruction, which faults again.
  std::raise(number);
}

// The calling thread's stack for the handler, mapped when made and unmapped when
// the thread ends, below it a page that faults rather than let the handler run
// into whatever lies there.
class SignalStack {
 public:
  SignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;  // has one
    const std::size_t guard = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* mapped = ::mmap(nullptr, guard + kSignalStackBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) return;
    ::mprotect(mapped, guard, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapped) + guard;
    stack.ss_size = kSignalStackBytes;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(mapped, guard + kSignalStackBytes);
      return;
    }
    mapped_ = mapped;
    mappedBytes_ = guard + kSignalStackBytes;
  }

  ~SignalStack() {
    if (mapped_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(mapped_, mappedBytes_);
  }

  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* mapped_ = nullptr;
  std::size_t mappedBytes_ = 0;
};

}  // namespace

void installFatalSignalReport() {
  // backtrace() loads its unwinder on first use, which a signal handler must not.
  void* warmUp[1];
  ::backtrace(warmUp, 1);
  findProgram();
  // A stack overflow leaves no stack to report on: the handler gets its own.
  // Never freed: a thread's own goes with its thread_local objects, before
  // the exit's static destructors, where a crash is reported too.
  static const SignalStack* const callersStack = new SignalStack;
  (void)callersStack;
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (const FatalSignal& signal : kFatalSignals) ::sigaction(signal.number, &action, nullptr);
}

void giveThreadASignalStack() { thread_local SignalStack stack; }

}  // namespace platform
