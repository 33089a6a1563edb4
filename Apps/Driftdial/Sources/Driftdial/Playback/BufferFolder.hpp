#pragma once

#include <filesystem>

namespace driftdial {

// Where stream buffers live: "$XDG_CACHE_HOME/Driftdial/buffers/<pid>/" (on
// disk; the temporary folder is often RAM-backed). Each process marks its own
// folder by holding an exclusive lock on its ".lock" file for as long as it
// runs, so the kernel itself says which folders belong to processes that are
// gone: removeStale() deletes those and keeps every live one.
//
// Any thread. The folder and its lock are made on the first call of
// forThisProcess() and kept until removeOwn() at an orderly end (a process
// that ends otherwise leaves them to a later start's removeStale()).
class BufferFolder {
 public:
  // "$XDG_CACHE_HOME/Driftdial/buffers" (XDG rules: ~/.cache when unset).
  static std::filesystem::path root();
  // This process's folder under root(), made and locked on first use; empty
  // when it cannot be made (the caller falls back to the temporary folder).
  static std::filesystem::path forThisProcess();
  // Deletes the folders under `root` that no live process holds. Returns how
  // many were removed.
  static int removeStale(const std::filesystem::path& root = BufferFolder::root());
  // Deletes this process's folder, if it made one, with everything in it,
  // and gives up its lock. For an orderly end, once no buffer records there.
  static void removeOwn();
};

}  // namespace driftdial
