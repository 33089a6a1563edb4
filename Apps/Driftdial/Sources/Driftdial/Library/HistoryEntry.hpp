#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace driftdial {

// One row of the listening history as read back from HistoryStore; `id` is the
// SQLite row id. A plain value.
struct HistoryEntry {
  std::int64_t id = 0;
  std::chrono::system_clock::time_point date;
  std::string channelId;
  std::string channelName;
  std::string countryFlag;
  std::string metadata;

  bool operator==(const HistoryEntry&) const = default;
};

}  // namespace driftdial
