#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "Driftdial/Library/HistoryEntry.hpp"

class QTableWidget;

namespace driftdial {

// The History pane: the newest listening-history entries, newest first, in a
// table of time, flag, channel and song, reloaded each time the pane is shown.
// The channel column widens to its longest name (within its maximum) until the
// listener drags it to a width of their own. Main thread.
class HistorySettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kEntryLimit = 500;
  // Answers at most `limit` entries, newest first (HistoryStore::entries).
  using EntrySource = std::function<std::vector<HistoryEntry>(int limit)>;

  explicit HistorySettingsView(EntrySource source, QWidget* parent = nullptr);

  const std::vector<HistoryEntry>& entries() const { return entries_; }
  QTableWidget& table() const { return *table_; }

  // The time column's text: the local time of day, short form of the user's locale.
  static QString timeText(std::chrono::system_clock::time_point date);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void reload();

  EntrySource source_;
  std::vector<HistoryEntry> entries_;
  QTableWidget* table_;
  // The channel column fits its names at each reload until the listener sizes it.
  bool channelWidthChosen_ = false;
  bool fittingChannelColumn_ = false;
};

}  // namespace driftdial
