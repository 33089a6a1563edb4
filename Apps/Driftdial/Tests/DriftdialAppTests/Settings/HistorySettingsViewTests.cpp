#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>

#include "Driftdial/Settings/HistorySettingsView.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

namespace history_settings_view_tests {

using namespace std::chrono_literals;
using driftdial::HistoryEntry;
using driftdial::HistorySettingsView;

HistoryEntry entry(std::int64_t id, std::string metadata) {
  return {id, std::chrono::system_clock::time_point(1'700'000'000s + id * 60s), "se_p3", "P3", "🇸🇪", metadata};
}

class HistorySettingsViewTest : public ::testing::Test {
 protected:
  platform::testing::WidgetApplicationGuard app;
  std::vector<HistoryEntry> stored;
  std::vector<int> limits;
  HistorySettingsView pane{[this](int limit) {
    limits.push_back(limit);
    return stored;
  }};
};

TEST_F(HistorySettingsViewTest, eachShowLoadsTheNewestEntriesIntoTheTable) {
  EXPECT_TRUE(limits.empty()) << "nothing is read before the pane is shown";
  stored = {entry(2, "Robyn — Dancing On My Own"), entry(1, "")};
  pane.show();
  EXPECT_EQ(limits, std::vector<int>{500});
  QTableWidget& table = pane.table();
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.item(0, 0)->text(), HistorySettingsView::timeText(stored[0].date));
  EXPECT_EQ(table.item(0, 0)->data(Qt::UserRole).toLongLong(), 2);
  EXPECT_EQ(table.item(0, 1)->text(), QStringLiteral("🇸🇪"));
  EXPECT_EQ(table.item(0, 2)->text(), QStringLiteral("P3"));
  EXPECT_EQ(table.item(0, 3)->text(), QStringLiteral("Robyn — Dancing On My Own"));
  EXPECT_EQ(table.item(1, 3)->text(), QString()) << "empty metadata, empty cell";
  EXPECT_NE(table.item(1, 3)->foreground(), table.item(0, 3)->foreground()) << "secondary style";

  stored = {entry(3, "Next")};
  pane.hide();
  pane.show();
  EXPECT_EQ(limits.size(), 2u);
  ASSERT_EQ(table.rowCount(), 1);
  EXPECT_EQ(table.item(0, 3)->text(), QStringLiteral("Next"));
}

TEST_F(HistorySettingsViewTest, neverShowsMoreThanFiveHundredRows) {
  for (int i = 0; i < 510; ++i) stored.push_back(entry(1000 - i, "song"));
  pane.show();
  EXPECT_EQ(pane.table().rowCount(), 500);
  EXPECT_EQ(pane.table().item(499, 0)->data(Qt::UserRole).toLongLong(), 501);
}

TEST_F(HistorySettingsViewTest, columnsKeepTheirWidthsWithinBounds) {
  QTableWidget& table = pane.table();
  EXPECT_EQ(table.columnWidth(0), 70);
  EXPECT_EQ(table.columnWidth(1), 40);
  EXPECT_EQ(table.columnWidth(2), 130);
  table.setColumnWidth(2, 400);
  EXPECT_EQ(table.columnWidth(2), 200);
  table.setColumnWidth(0, 10);
  EXPECT_EQ(table.columnWidth(0), 60);
}

// A long channel name is shown whole while the song column has room; the
// column never passes its maximum and short names keep the usual width.
TEST_F(HistorySettingsViewTest, channelColumnWidensToItsLongestNameWithinItsMaximum) {
  const QFontMetrics metrics(pane.table().font());
  struct Case {
    std::string name;
    int width;  // 0: the name's own, whole
  };
  const Case cases[] = {{"P3", 130}, {"BBC Hereford & Worcester", 0}, {std::string(80, 'W'), 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stored = {entry(1, "Song")};
    stored[0].channelName = c.name;
    pane.hide();
    pane.show();
    const int width = pane.table().columnWidth(2);
    if (c.width > 0) {
      EXPECT_EQ(width, c.width);
    } else {
      EXPECT_GT(width, metrics.horizontalAdvance(QString::fromStdString(c.name)));
      EXPECT_LE(width, 200);
    }
  }
}

// Once the listener drags the channel column, later showings keep that width.
TEST_F(HistorySettingsViewTest, channelColumnKeepsTheWidthTheListenerDraggedItTo) {
  stored = {entry(1, "Song")};
  stored[0].channelName = "BBC Hereford & Worcester";
  pane.show();
  const int fitted = pane.table().columnWidth(2);
  ASSERT_GT(fitted, 130);

  pane.table().horizontalHeader()->resizeSection(2, 110);  // as a drag does
  for (const std::string& name : {std::string("BBC Hereford & Worcester"), std::string(80, 'W')}) {
    SCOPED_TRACE(name);
    stored[0].channelName = name;
    pane.hide();
    pane.show();
    EXPECT_EQ(pane.table().columnWidth(2), 110);
  }
}

}  // namespace history_settings_view_tests
}  // namespace
