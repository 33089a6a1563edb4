#pragma once

#include <cstddef>
#include <vector>

#include "DriftdialCore/Library/HistoryEntryData.hpp"

namespace driftdial {

// The listening history's list rules without storage: entries are appended,
// and once the list exceeds its cap only the newest by date remain (newest
// first). A value with one owner at a time; not thread-safe.
class HistoryLogic {
 public:
  explicit HistoryLogic(std::size_t maxEntries) : maxEntries_(maxEntries) {}

  // Appends, then prunes to the cap.
  void log(HistoryEntryData entry);

  // Newest first by date (stable for equal dates), at most `limit` entries;
  // `entries` keeps its order.
  std::vector<HistoryEntryData> latest(std::size_t limit) const;

  void clear() { entries.clear(); }

  std::size_t maxEntries() const { return maxEntries_; }

  std::vector<HistoryEntryData> entries;

 private:
  void autoPrune();

  std::size_t maxEntries_;
};

}  // namespace driftdial
