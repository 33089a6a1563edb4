#include "Driftdial/Settings/HistorySettingsView.hpp"

#include <algorithm>

#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/Settings/SettingsPaneLayout.hpp"

namespace driftdial {

namespace {

// Columns: title key and the min / ideal / max widths (max 0 = not limited).
struct Column {
  const char* key;
  int minimum;
  int ideal;
  int maximum;
};
constexpr Column kColumns[] = {{"settings_history_time", 60, 70, 90},
                               {"settings_history_country", 32, 40, 50},
                               {"settings_history_channel", 100, 130, 200},
                               {"settings_history_metadata", 0, 0, 0}};

constexpr int kChannelColumn = 2;
// A cell's text margins on both sides, with room to spare.
constexpr int kCellPadding = 16;

QTableWidgetItem* makeCell(const QString& text, bool secondary, const QPalette& palette) {
  auto* cell = new QTableWidgetItem(text);
  cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  if (secondary) cell->setForeground(palette.color(QPalette::PlaceholderText));
  return cell;
}

}  // namespace

HistorySettingsView::HistorySettingsView(EntrySource source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), table_(new QTableWidget(this)) {
  QVBoxLayout* column = SettingsPaneLayout::makeColumn(*this);
  column->addWidget(table_);

  table_->setColumnCount(int(std::size(kColumns)));
  QStringList titles;
  for (const Column& c : kColumns) titles << Strings::localized(c.key);
  table_->setHorizontalHeaderLabels(titles);
  table_->setAlternatingRowColors(true);
  table_->setFrameShape(QFrame::StyledPanel);
  table_->setShowGrid(false);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideRight);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* header = table_->horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setMinimumSectionSize(32);
  header->setStretchLastSection(true);
  for (int i = 0; i < int(std::size(kColumns)) - 1; ++i) table_->setColumnWidth(i, kColumns[i].ideal);
  // Keeps a column the user drags within its bounds, and remembers that the
  // channel column's width is now the listener's.
  connect(header, &QHeaderView::sectionResized, this, [this](int index, int, int size) {
    if (index < 0 || index >= int(std::size(kColumns)) || kColumns[index].maximum == 0) return;
    if (index == kChannelColumn && !fittingChannelColumn_) channelWidthChosen_ = true;
    const int bounded = std::clamp(size, kColumns[index].minimum, kColumns[index].maximum);
    if (bounded != size) table_->setColumnWidth(index, bounded);
  });
}

QString HistorySettingsView::timeText(std::chrono::system_clock::time_point date) {
  const auto msecs = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs).toLocalTime();
  return QLocale().toString(local.time(), QLocale::ShortFormat);
}

void HistorySettingsView::showEvent(QShowEvent* event) {
  reload();
  QWidget::showEvent(event);
}

void HistorySettingsView::reload() {
  entries_ = source_ ? source_(kEntryLimit) : std::vector<HistoryEntry>();
  if (entries_.size() > std::size_t(kEntryLimit)) entries_.resize(std::size_t(kEntryLimit));
  const QPalette palette = table_->palette();
  table_->setRowCount(0);
  table_->setRowCount(int(entries_.size()));
  for (int row = 0; row < int(entries_.size()); ++row) {
    const HistoryEntry& entry = entries_[std::size_t(row)];
    auto* time = makeCell(timeText(entry.date), true, palette);
    time->setData(Qt::UserRole, qlonglong(entry.id));
    table_->setItem(row, 0, time);
    auto* flag = makeCell(QString::fromStdString(entry.countryFlag), false, palette);
    flag->setTextAlignment(Qt::AlignCenter);
    table_->setItem(row, 1, flag);
    table_->setItem(row, 2, makeCell(QString::fromStdString(entry.channelName), false, palette));
    table_->setItem(row, 3, makeCell(QString::fromStdString(entry.metadata), entry.metadata.empty(), palette));
  }
  // The channel column widens to its longest name, up to its maximum; the song
  // column takes what is left. A width the listener dragged stays.
  if (channelWidthChosen_) return;
  const Column& channel = kColumns[kChannelColumn];
  int wanted = channel.ideal;
  const QFontMetrics metrics(table_->font());
  for (const HistoryEntry& entry : entries_) {
    wanted = std::max(wanted, metrics.horizontalAdvance(QString::fromStdString(entry.channelName)) + kCellPadding);
  }
  fittingChannelColumn_ = true;
  table_->setColumnWidth(kChannelColumn, std::min(wanted, channel.maximum));
  fittingChannelColumn_ = false;
}

}  // namespace driftdial
