#include "Driftdial/Playback/BufferFolder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>

#include <QStandardPaths>

namespace driftdial {

namespace {

constexpr const char* kLockName = ".lock";

// Tries to take the folder's lock; -1 when a live process holds it.
int tryLock(const std::filesystem::path& folder) {
  const int fd = ::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::filesystem::path BufferFolder::root() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  return std::filesystem::path(cache.toStdString()) / "Driftdial" / "buffers";
}

std::filesystem::path BufferFolder::forThisProcess() {
  static std::mutex mutex;
  static std::filesystem::path folder;
  std::lock_guard lock(mutex);
  if (!folder.empty()) return folder;
  const std::filesystem::path candidate = root() / std::to_string(::getpid());
  std::error_code error;
  std::filesystem::create_directories(candidate, error);
  if (error) return {};
  // Held (never closed) until the process ends; the kernel drops it then.
  if (tryLock(candidate) < 0) return {};
  folder = candidate;
  return folder;
}

int BufferFolder::removeStale(const std::filesystem::path& root) {
  int removed = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
    if (!entry.is_directory(error)) continue;
    const int fd = tryLock(entry.path());
    if (fd < 0) continue;  // held by a live process (ours included)
    std::filesystem::remove_all(entry.path(), error);
    ::close(fd);
    removed += error ? 0 : 1;
  }
  return removed;
}

}  // namespace driftdial
