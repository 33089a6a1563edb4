/*
 * Applies the history's ordering and cap. log appends and then prunes, and latest sorts a copy.
 * Both use the same newest-first stable sort by date.
 */
#include "DriftdialCore/Library/HistoryLogic.hpp"

#include <algorithm>

namespace driftdial {

namespace {

std::vector<HistoryEntryData> newestFirst(std::vector<HistoryEntryData> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.date > b.date; });
  return entries;
}

}  // namespace

void HistoryLogic::log(HistoryEntryData entry) {
  entries.push_back(std::move(entry));
  autoPrune();
}

std::vector<HistoryEntryData> HistoryLogic::latest(std::size_t limit) const {
  auto sorted = newestFirst(entries);
  if (sorted.size() > limit) sorted.resize(limit);
  return sorted;
}

void HistoryLogic::autoPrune() {
  // At or under the cap nothing is sorted, so entries keeps insertion order until the cap is first
  // exceeded. With a cap of 0, every log empties the list.
  if (entries.size() <= maxEntries_) return;
  entries = newestFirst(std::move(entries));
  entries.resize(maxEntries_);
}

}  // namespace driftdial
