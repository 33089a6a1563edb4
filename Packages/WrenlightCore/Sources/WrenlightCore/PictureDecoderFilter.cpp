#include "WrenlightCore/PictureDecoderFilter.hpp"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace wrenlight::PictureDecoderFilter {
namespace {

#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#endif

// No tgkill (a signal to any of the user's processes; abort() then ends the
// decoder through the filter instead) and nothing that opens, starts or
// signals anything.
constexpr long kAllowed[] = {
    SYS_read,           SYS_write,         SYS_brk,        SYS_munmap, SYS_mremap,    SYS_madvise,
    SYS_futex,          SYS_clock_gettime, SYS_getpid,     SYS_gettid, SYS_getrandom, SYS_rt_sigreturn,
    SYS_rt_sigprocmask, SYS_exit,          SYS_exit_group,
};

constexpr sock_filter kill() { return BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS); }
constexpr sock_filter allow() { return BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW); }
// Loads the low half of argument `index` (both architectures are little-endian).
constexpr sock_filter loadArgument(std::size_t index) {
  return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(offsetof(seccomp_data, args) + 8 * index));
}

// Made at compile time: installing it allocates nothing.
constexpr auto makeProgram() {
  std::array<sock_filter, 4 + 5 + 2 * std::size(kAllowed) + 1> program{};
  std::size_t at = 0;
  program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0);
  program[at++] = kill();
  program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  // Memory to read and write, never to run: every reader is loaded before
  // the filter, and none of them makes code.
  program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(SYS_mmap), 0, 4);
  program[at++] = loadArgument(2);  // its protection
  program[at++] = BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 1, 0);
  program[at++] = allow();
  program[at++] = kill();
  for (const long call : kAllowed) {
    program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 1);
    program[at++] = allow();
  }
  program[at++] = kill();
  return program;
}
#endif

}  // namespace

bool install() {
#if defined(__x86_64__) || defined(__aarch64__)
  static constexpr auto kProgram = makeProgram();
  const sock_fprog program{static_cast<unsigned short>(kProgram.size()), const_cast<sock_filter*>(kProgram.data())};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
#else
  return false;
#endif
}

}  // namespace wrenlight::PictureDecoderFilter
