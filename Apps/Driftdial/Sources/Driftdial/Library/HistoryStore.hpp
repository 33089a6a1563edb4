#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "Driftdial/Library/HistoryEntry.hpp"
#include "DriftdialCore/Library/Channel.hpp"
#include "DriftdialCore/Library/Country.hpp"

struct sqlite3;

namespace driftdial {

// HistoryStore: the listening history in one SQLite file, one row per tune-in
// or new song, capped at maxEntries rows (the oldest by date go first). The
// connection is opened in the constructor and kept for the store's life; when
// the open fails the store prints one console line and then does nothing (log
// writes nothing, entries() is empty) without touching what is on disk.
// Safe from any thread: one mutex serialises every use of the connection.
// Every value reaches SQLite as a bound parameter.
class HistoryStore {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr int maxEntries = 10'000;

  explicit HistoryStore(std::filesystem::path databasePath, Clock now = &std::chrono::system_clock::now);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // The process-wide store on defaultDatabasePath(); made on first use, never destroyed.
  static HistoryStore& shared();
  // "history.db" in the Driftdial folder of the user's data directory ($XDG_DATA_HOME).
  static std::filesystem::path defaultDatabasePath();

  // Adds a row stamped with the current time, then prunes to maxEntries. Silent on failure.
  void log(const Channel& channel, const Country& country, std::string_view metadata);
  // At most `limit` rows, newest first; empty on failure or for a limit of 0 or less.
  // A row whose date the clock cannot hold (corrupt or hand-edited) is left out.
  std::vector<HistoryEntry> entries(int limit);

  bool isOpen() const;

 private:
  void openDatabase();
  void autoPrune();

  const std::filesystem::path path_;
  const Clock now_;
  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace driftdial
