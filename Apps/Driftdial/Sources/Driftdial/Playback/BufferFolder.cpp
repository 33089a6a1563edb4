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

// This process's folder, and the descriptor that holds its lock.
struct Own {
  std::mutex mutex;
  std::filesystem::path folder;
  int lock = -1;
};

Own& own() {
  static Own instance;
  return instance;
}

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
  Own& mine = own();
  std::lock_guard lock(mine.mutex);
  if (!mine.folder.empty()) return mine.folder;
  const std::filesystem::path candidate = root() / std::to_string(::getpid());
  std::error_code error;
  std::filesystem::create_directories(candidate, error);
  if (error) return {};
  // Held until removeOwn(), or until the process ends: the kernel drops it then.
  mine.lock = tryLock(candidate);
  if (mine.lock < 0) return {};
  mine.folder = candidate;
  return mine.folder;
}

void BufferFolder::removeOwn() {
  Own& mine = own();
  std::lock_guard lock(mine.mutex);
  if (mine.folder.empty()) return;
  // While the lock is still held: another start meanwhile takes the folder for
  // a live process's and leaves it be (or, once the lock file is gone, removes it too).
  std::error_code error;
  std::filesystem::remove_all(mine.folder, error);
  ::close(mine.lock);
  mine.lock = -1;
  mine.folder.clear();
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
