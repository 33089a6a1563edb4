#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace platform {

// A memory figure of a process as the kernel counts it ("VmHWM", "VmSize"…
// of /proc/<pid>/status), in bytes; 0 when unreadable or not there (a process
// that ended). `pid` 0: this process. Only for an id that is surely the
// process meant, this one or a child not yet reaped: a reaped one's id may
// already be another's. Header-only and Qt-free, for the picture decoder too.
inline std::int64_t processStatusBytes(pid_t pid, std::string_view field) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 && line[field.size()] == ':') {
      return std::strtoll(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    }
  }
  return 0;
}

}  // namespace platform
