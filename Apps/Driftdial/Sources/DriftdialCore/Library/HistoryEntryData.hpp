#pragma once

#include <chrono>
#include <string>

namespace driftdial {

// One listening-history item held in memory: no row id, equal when every
// field is equal (the date exactly). A plain value.
struct HistoryEntryData {
  std::string channelId;
  std::string channelName;
  std::string countryFlag;
  std::string metadata;
  std::chrono::system_clock::time_point date;

  bool operator==(const HistoryEntryData&) const = default;
};

}  // namespace driftdial
