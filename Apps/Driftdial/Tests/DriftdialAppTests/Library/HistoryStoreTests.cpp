/*
 * Tests HistoryStore, which keeps play history in an SQLite file. The tests cover logging rows and
 * listing them newest first under a limit, pruning to the newest 10,000 rows, NULL columns, dates
 * the clock cannot hold, and failure to open or read the file. The fixture's clock reads the
 * mutable now member on each call, so a test moves time forward by assigning to it. RawDatabase
 * opens a second connection to seed rows and inspect what the store wrote.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Driftdial/Library/HistoryStore.hpp"
#include "TestChannels.hpp"

namespace {

namespace history_store_tests {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::system_clock;
using namespace driftdial;

const Channel kP1 = driftdial::testing::makeChannel("se_p1", "P1");
const Country kSwedishFlag = driftdial::testing::makeCountry("SE", "🇸🇪");

// Builds a time point from fractional seconds; 0.25 and 0.5 are exact in a double, so the round
// trip can be compared exactly.
system_clock::time_point at(double secondsSince1970) {
  return system_clock::time_point(
      std::chrono::duration_cast<system_clock::duration>(std::chrono::duration<double>(secondsSince1970)));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A second, independent connection to the same file, for setting up and inspecting rows.
class RawDatabase {
 public:
  // The result of the open is not checked; a failed open shows up later as a failing exec or an
  // empty text().
  explicit RawDatabase(const fs::path& path) { sqlite3_open(path.c_str(), &db_); }
  ~RawDatabase() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  // Returns "" when there is no row or the value is NULL; numbers come back as text, so COUNT(*)
  // compares against "10000".
  std::string text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    std::string out;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return out;
  }
  // `count` rows dated 1..count seconds, channel "old_<date>", in one transaction.
  void fill(int count) {
    // One transaction commits all rows together rather than once per row, which keeps a 12,000-row
    // fill quick.
    exec("BEGIN");
    for (int i = 1; i <= count; ++i)
      exec("INSERT INTO history (date, channel_id, channel_name, country_flag, metadata) VALUES (" + std::to_string(i) +
           ", 'old_" + std::to_string(i) + "', 'Old', '', '')");
    exec("COMMIT");
  }

 private:
  sqlite3* db_ = nullptr;
};

class HistoryStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // The Driftdial subfolder does not exist beforehand, and the first test still opens, so the
  // store creates the folder.
  fs::path dbPath() const { return fs::path(dir.path().toStdString()) / "Driftdial" / "history.db"; }
  system_clock::time_point now = at(1'700'000'000.25);
  HistoryStore::Clock clock() {
    // Captures this and reads now at call time, so changes to now apply to stores already built.
    return [this] { return now; };
  }
};

TEST_F(HistoryStoreTest, logsRowsAndListsThemNewestFirst) {
  HistoryStore store(dbPath(), clock());
  ASSERT_TRUE(store.isOpen());
  EXPECT_TRUE(store.entries(500).empty());

  const Channel p2 = driftdial::testing::makeChannel("se_p2", "P2");
  store.log(kP1, kSwedishFlag, "");
  now += seconds(30);
  // Quotes and SQL text in metadata must come back unchanged.
  store.log(p2, kSwedishFlag, "Song'); DROP TABLE history;--");
  now += seconds(30);
  store.log(kP1, kSwedishFlag, "Nyheter");

  const auto rows = store.entries(500);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].metadata, "Nyheter");
  EXPECT_EQ(rows[1].channelId, "se_p2");
  EXPECT_EQ(rows[1].metadata, "Song'); DROP TABLE history;--") << "values are bound, never spliced into SQL";
  EXPECT_EQ(rows[2].metadata, "");
  EXPECT_EQ(rows[2].channelName, "P1");
  EXPECT_EQ(rows[2].countryFlag, "🇸🇪");
  EXPECT_EQ(rows[2].date, at(1'700'000'000.25)) << "fractions of a second are kept";
  // ids grow with each log, so the newest row has the largest id.
  EXPECT_GT(rows[0].id, rows[2].id);

  EXPECT_THAT(store.entries(2), ::testing::ElementsAre(rows[0], rows[1]));
  EXPECT_TRUE(store.entries(0).empty());
  // entries(0) and entries(-1) both return nothing.
  EXPECT_TRUE(store.entries(-1).empty()) << "a negative limit must not mean 'no limit'";

  RawDatabase raw(dbPath());
  EXPECT_EQ(raw.text("SELECT typeof(metadata) FROM history ORDER BY id LIMIT 1"), "text") << "tune-in is '' not NULL";
  // The exact schema text pins the column names and types, including REAL dates.
  EXPECT_EQ(raw.text("SELECT sql FROM sqlite_master WHERE name = 'history'"),
            "CREATE TABLE history (\n    id INTEGER PRIMARY KEY,\n    date REAL,\n    channel_id TEXT,\n"
            "    channel_name TEXT,\n    country_flag TEXT,\n    metadata TEXT\n)");
}

// Both rows share one date, and the row logged later still comes first.
TEST_F(HistoryStoreTest, rowsLoggedInTheSameInstantKeepTheirOrder) {
  HistoryStore store(dbPath(), clock());
  store.log(kP1, kSwedishFlag, "first");
  store.log(kP1, kSwedishFlag, "second");
  const auto rows = store.entries(10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].metadata, "second");
}

TEST_F(HistoryStoreTest, pruningKeepsTheNewestTenThousandRows) {
  struct Case {
    int before;
    int oldestKept;
  };
  // 10,000 seeded rows plus one log is 10,001, so only date 1 goes and old_2 is the oldest kept.
  // For 12,000, the new row plus old_2002..old_12000 (9,999 rows) make 10,000.
  for (const Case c : {Case{10'000, 2}, Case{12'000, 2'002}}) {
    SCOPED_TRACE(c.before);
    QTemporaryDir caseDir;
    const fs::path path = fs::path(caseDir.path().toStdString()) / "history.db";
    { HistoryStore create(path); }
    // The store built just above created the schema and has already closed, so fill() has a table
    // to write to.
    RawDatabase raw(path);
    raw.fill(c.before);

    // At 100,000 s the new row is newer than every seeded date, which reach at most 12,000.
    now = at(100'000);
    HistoryStore store(path, clock());
    store.log(kP1, kSwedishFlag, "newest");

    // Counted right after one log, so pruning happens as part of logging.
    EXPECT_EQ(raw.text("SELECT COUNT(*) FROM history"), "10000");
    EXPECT_EQ(raw.text("SELECT channel_id FROM history ORDER BY date ASC LIMIT 1"),
              "old_" + std::to_string(c.oldestKept));
    const auto newest = store.entries(500);
    ASSERT_EQ(newest.size(), 500u);
    EXPECT_EQ(newest.front().metadata, "newest");
    // The first 500 are the new row plus 499 seeded rows counting down from before, so the last is
    // old_(before - 498).
    EXPECT_EQ(newest.back().channelId, "old_" + std::to_string(c.before - 498));
  }
}

TEST_F(HistoryStoreTest, nullTextColumnsReadAsEmptyText) {
  { HistoryStore create(dbPath()); }
  // A fresh connection writes a row whose text columns are all NULL, which the store must read
  // back as "".
  RawDatabase(dbPath()).exec(
      "INSERT INTO history (date, channel_id, channel_name, country_flag, metadata) VALUES (5, NULL, NULL, NULL, "
      "NULL)");
  HistoryStore store(dbPath(), clock());
  const auto rows = store.entries(10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].channelId, "");
  EXPECT_EQ(rows[0].metadata, "");
}

TEST_F(HistoryStoreTest, rowsDatedBeyondTheClockAreLeftOutAndKept) {
  { HistoryStore create(dbPath()); }
  RawDatabase raw(dbPath());
  // 1e10 s is past the year 2262, the end of the clock's nanosecond range.
  for (const char* date : {"1e10", "-1e10", "1e300", "9e999", "-9e999", "1700000000.5"}) {
    // Metadata repeats the date literal, so the one surviving row shows which date was usable;
    // 9e999 and -9e999 are beyond double range.
    raw.exec(std::string("INSERT INTO history (date, channel_id, channel_name, country_flag, metadata) VALUES (") +
             date + ", 'row', 'Row', '', '" + date + "')");
  }
  HistoryStore store(dbPath(), clock());
  const auto rows = store.entries(10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].metadata, "1700000000.5");
  EXPECT_EQ(rows[0].date, at(1'700'000'000.5));
  // All six rows are still in the table, so rows that are left out of the listing are not deleted.
  EXPECT_EQ(raw.text("SELECT COUNT(*) FROM history"), "6");
}

TEST_F(HistoryStoreTest, openFailurePrintsOnceAndTouchesNothingOnDisk) {
  // CI runs as root, so a file where the folder should be is what makes the open fail.
  const fs::path blocker = dbPath().parent_path();
  { std::ofstream(blocker) << "not a folder"; }

  ::testing::internal::CaptureStderr();
  {
    // A file stands where the folder should be, so the open fails; the store must print one line
    // naming the path, then ignore log() and return nothing from entries() without printing again.
    HistoryStore store(dbPath(), clock());
    EXPECT_FALSE(store.isOpen());
    store.log(kP1, kSwedishFlag, "lost");
    EXPECT_TRUE(store.entries(500).empty());
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "HistoryStore: failed to open database at " + dbPath().string() + "\n");
  // The blocking file is unchanged, so the failure wrote nothing over it.
  EXPECT_EQ(readFile(blocker), "not a folder");
}

TEST_F(HistoryStoreTest, unreadableDatabaseFileIsLeftAsItWas) {
  fs::create_directories(dbPath().parent_path());
  // 4096 bytes of 'x' are not an SQLite database; logging must not rewrite or replace the file,
  // which stays byte for byte the same.
  const std::string garbage(4096, 'x');
  { std::ofstream(dbPath(), std::ios::binary) << garbage; }

  HistoryStore store(dbPath(), clock());
  store.log(kP1, kSwedishFlag, "song");
  EXPECT_TRUE(store.entries(500).empty());
  EXPECT_EQ(readFile(dbPath()), garbage);
}

}  // namespace history_store_tests
}  // namespace
