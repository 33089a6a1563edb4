/*
 * Checks HistoryLogic's capped log. Entries stay in insertion order while under the cap. Once a
 * log goes past the cap, they are left newest first and cut to the cap, with equal dates kept in
 * logged order. latest(n) reads a newest-first view without touching the stored order. clear() and
 * a zero cap both leave no entries.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "DriftdialCore/Library/HistoryLogic.hpp"

namespace driftdial {
namespace {

namespace history_logic_tests {

using namespace std::chrono;

// An entry on 2024-05-01 at hh:mm, named after its time for readable failures.
HistoryEntryData at(int hour, int minute, const std::string& channel = "se_p1") {
  const auto date = sys_days{2024y / May / 1} + hours{hour} + minutes{minute};
  // The metadata field carries hour*100+minute as text, so 10:05 gives "1005". The channel id lets
  // equal-time entries be told apart.
  return {channel, "P1", "🇸🇪", std::to_string(hour * 100 + minute), date};
}

// Labels each entry as metadata@channel, so assertions compare order through readable text.
std::vector<std::string> times(const std::vector<HistoryEntryData>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.metadata + "@" + entry.channelId);
  return out;
}

TEST(HistoryLogic, staysInInsertionOrderUntilTheCapThenKeepsTheNewest) {
  HistoryLogic history(3);
  history.log(at(10, 0));
  history.log(at(10, 5));
  history.log(at(10, 1));
  EXPECT_EQ(times(history.entries), (std::vector<std::string>{"1000@se_p1", "1005@se_p1", "1001@se_p1"}));

  // This fourth entry overflows cap 3. Newest first, the order is 10:05, 10:01, 10:00, 9:00, and
  // the cut drops 9:00. The survivors now sit in date order rather than logged order.
  history.log(at(9, 0));
  EXPECT_EQ(times(history.entries), (std::vector<std::string>{"1005@se_p1", "1001@se_p1", "1000@se_p1"}));
  EXPECT_EQ(times(history.latest(2)), (std::vector<std::string>{"1005@se_p1", "1001@se_p1"}));

  // A newer entry past the cap pushes out the oldest, whatever the order.
  history.log(at(11, 0));
  EXPECT_EQ(times(history.entries), (std::vector<std::string>{"1100@se_p1", "1005@se_p1", "1001@se_p1"}));
}

TEST(HistoryLogic, latestIsNewestFirstAndStableForEqualDates) {
  HistoryLogic history(100);
  history.log(at(8, 0, "a"));
  history.log(at(12, 0, "b"));
  history.log(at(12, 0, "c"));
  history.log(at(9, 0, "d"));
  // b and c share 12:00 and come out in logged order, so equal dates keep their sequence in the
  // newest-first view.
  EXPECT_EQ(times(history.latest(100)), (std::vector<std::string>{"1200@b", "1200@c", "900@d", "800@a"}));
  EXPECT_TRUE(history.latest(0).empty());
  // latest() leaves the stored order alone.
  EXPECT_EQ(times(history.entries), (std::vector<std::string>{"800@a", "1200@b", "1200@c", "900@d"}));
}

TEST(HistoryLogic, pruningKeepsEqualDatesInLoggedOrder) {
  HistoryLogic history(2);
  history.log(at(12, 0, "a"));
  history.log(at(12, 0, "b"));
  history.log(at(12, 0, "c"));
  // All three dates tie, so a, b and c keep logged order, and the cut to 2 drops c, the last one
  // logged.
  EXPECT_EQ(times(history.entries), (std::vector<std::string>{"1200@a", "1200@b"}));
}

TEST(HistoryLogic, zeroCapAndClearLeaveNothing) {
  HistoryLogic none(0);
  none.log(at(10, 0));
  EXPECT_TRUE(none.entries.empty());

  HistoryLogic history(5);
  history.log(at(10, 0));
  history.clear();
  EXPECT_TRUE(history.latest(10).empty());
}

}  // namespace history_logic_tests
}  // namespace
}  // namespace driftdial
