#include "Driftdial/Library/HistoryStore.hpp"

#include <QStandardPaths>
#include <sqlite3.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

namespace driftdial {
namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS history (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    date REAL,\n"
    "    channel_id TEXT,\n"
    "    channel_name TEXT,\n"
    "    country_flag TEXT,\n"
    "    metadata TEXT\n"
    ")";

// Rows logged within one clock tick share a date: the row id keeps their order.
constexpr const char* kInsert =
    "INSERT INTO history (date, channel_id, channel_name, country_flag, metadata) VALUES (?, ?, ?, ?, ?)";
constexpr const char* kCount = "SELECT COUNT(*) FROM history";
constexpr const char* kDeleteOldest =
    "DELETE FROM history WHERE id IN (SELECT id FROM history ORDER BY date ASC, id ASC LIMIT ?)";
constexpr const char* kSelectNewest =
    "SELECT id, date, channel_id, channel_name, country_flag, metadata FROM history "
    "ORDER BY date DESC, id DESC LIMIT ?";

struct Finalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return Statement(statement);
}

void bindText(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// A NULL column (never written by this store, but possible in a file edited by
// hand) reads as the empty text.
std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (!text) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

double secondsSince1970(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Absent for a date the clock cannot hold (a hand-edited or corrupt row, or
// infinity): converting such a double to the clock's integer ticks is undefined.
std::optional<std::chrono::system_clock::time_point> dateFromSeconds(double seconds) {
  using Duration = std::chrono::system_clock::duration;
  const double ticks = seconds * Duration::period::den / Duration::period::num;
  constexpr double limit = 0x1p63;  // the tick count is a 64-bit signed integer
  if (!(ticks > -limit && ticks < limit)) return std::nullopt;
  return std::chrono::system_clock::time_point(Duration(static_cast<Duration::rep>(ticks)));
}

}  // namespace

HistoryStore::HistoryStore(std::filesystem::path databasePath, Clock now)
    : path_(std::move(databasePath)), now_(std::move(now)) {
  openDatabase();
  if (db_) sqlite3_exec(db_, kCreateTable, nullptr, nullptr, nullptr);
}

HistoryStore::~HistoryStore() {
  if (db_) sqlite3_close(db_);
}

HistoryStore& HistoryStore::shared() {
  static auto* store = new HistoryStore(defaultDatabasePath());
  return *store;
}

std::filesystem::path HistoryStore::defaultDatabasePath() {
  const auto data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
  return std::filesystem::path(data) / "Driftdial" / "history.db";
}

void HistoryStore::openDatabase() {
  std::error_code ignored;
  std::filesystem::create_directories(path_.parent_path(), ignored);
  sqlite3* db = nullptr;
  if (sqlite3_open(path_.c_str(), &db) != SQLITE_OK) {
    // sqlite3_open hands back a handle even when it fails; it must still be closed.
    sqlite3_close(db);
    // The product's own console line, verbatim (no logging-category prefix).
    std::cerr << "HistoryStore: failed to open database at " << path_.string() << '\n';
    return;
  }
  db_ = db;
}

bool HistoryStore::isOpen() const {
  std::lock_guard lock(mutex_);
  return db_ != nullptr;
}

void HistoryStore::log(const Channel& channel, const Country& country, std::string_view metadata) {
  std::lock_guard lock(mutex_);
  if (!db_) return;
  {
    Statement insert = prepare(db_, kInsert);
    if (!insert) return;
    sqlite3_bind_double(insert.get(), 1, secondsSince1970(now_()));
    bindText(insert.get(), 2, channel.id);
    bindText(insert.get(), 3, channel.name);
    bindText(insert.get(), 4, country.flag);
    bindText(insert.get(), 5, metadata);
    sqlite3_step(insert.get());
  }
  autoPrune();
}

void HistoryStore::autoPrune() {
  Statement count = prepare(db_, kCount);
  if (!count || sqlite3_step(count.get()) != SQLITE_ROW) return;
  const std::int64_t rows = sqlite3_column_int64(count.get(), 0);
  if (rows <= maxEntries) return;
  Statement remove = prepare(db_, kDeleteOldest);
  if (!remove) return;
  sqlite3_bind_int64(remove.get(), 1, rows - maxEntries);
  sqlite3_step(remove.get());
}

std::vector<HistoryEntry> HistoryStore::entries(int limit) {
  std::vector<HistoryEntry> result;
  // SQLite reads a negative LIMIT as "no limit": a bad argument must not list everything.
  if (limit <= 0) return result;
  std::lock_guard lock(mutex_);
  if (!db_) return result;
  Statement select = prepare(db_, kSelectNewest);
  if (!select) return result;
  sqlite3_bind_int64(select.get(), 1, limit);
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    // A row dated beyond the clock is left out of the list (and left on disk).
    const auto date = dateFromSeconds(sqlite3_column_double(select.get(), 1));
    if (!date) continue;
    result.push_back(HistoryEntry{
        .id = sqlite3_column_int64(select.get(), 0),
        .date = *date,
        .channelId = columnText(select.get(), 2),
        .channelName = columnText(select.get(), 3),
        .countryFlag = columnText(select.get(), 4),
        .metadata = columnText(select.get(), 5),
    });
  }
  return result;
}

}  // namespace driftdial
