#pragma once

#include <QStringList>
#include <QWidget>

#include <array>
#include <vector>

#include "DriftdialCore/Library/Country.hpp"

class QComboBox;

namespace platform {
class UserDefaults;
}

namespace driftdial {

// The Shortcuts pane: one picker per global hot key (Ctrl+Alt+1 to 5), each
// offering "none" and every channel under its broadcaster. The assignments are
// read once, when the pane is made: a list of texts, or an empty list when the
// stored value is absent or not all texts, padded to five; a longer list is kept
// whole. Every pick writes the whole list back under "hotkeyChannels"; the hot-
// key manager reads that key itself. Main thread; borrows the defaults.
class ShortcutsSettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSlotCount = 5;

  ShortcutsSettingsView(platform::UserDefaults& defaults, std::vector<Country> countries, QWidget* parent = nullptr);

  const QStringList& assignments() const { return assignments_; }
  QComboBox& picker(int slot) const { return *pickers_.at(std::size_t(slot)); }

 private:
  void assign(int slot, const QString& channelId);

  platform::UserDefaults& defaults_;
  std::vector<Country> countries_;
  QStringList assignments_;
  std::array<QComboBox*, kSlotCount> pickers_{};
};

}  // namespace driftdial
