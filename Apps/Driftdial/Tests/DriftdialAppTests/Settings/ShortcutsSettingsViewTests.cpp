#include <gtest/gtest.h>

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QStandardItemModel>

#include "Driftdial/Settings/ShortcutsSettingsView.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Settings/SettingsTestSupport.hpp"

namespace {

using driftdial::ShortcutsSettingsView;

const QString kHotkeysKey = QStringLiteral("hotkeyChannels");

void pick(QComboBox& picker, const QString& channelId) {
  const int row = picker.findData(channelId);
  ASSERT_GE(row, 0) << channelId.toStdString();
  picker.setCurrentIndex(row);
  emit picker.activated(row);
}

class ShortcutsSettingsViewTest : public ::testing::Test {
 protected:
  std::unique_ptr<ShortcutsSettingsView> makePane() {
    return std::make_unique<ShortcutsSettingsView>(defaults, driftdial::testing::settingsCatalogue());
  }

  platform::testing::WidgetApplicationGuard app;
  platform::UserDefaults defaults{QString()};
};

TEST_F(ShortcutsSettingsViewTest, withNothingStoredFivePickersShowNoneAndAPickWritesFiveSlots) {
  auto pane = makePane();
  for (int slot = 0; slot < 5; ++slot) {
    EXPECT_EQ(pane->picker(slot).currentText(), QStringLiteral("None")) << slot;
  }
  EXPECT_FALSE(defaults.contains(kHotkeysKey)) << "showing pads only in memory";

  pick(pane->picker(4), QStringLiteral("gb_hereford_&_worcester"));
  EXPECT_EQ(defaults.stringArray(kHotkeysKey),
            (QStringList{{}, {}, {}, {}, QStringLiteral("gb_hereford_&_worcester")}));
  EXPECT_EQ(pane->picker(4).currentText(), QStringLiteral("🇬🇧 BBC Hereford & Worcester"));

  pick(pane->picker(4), QString());
  EXPECT_EQ(defaults.stringArray(kHotkeysKey), (QStringList{{}, {}, {}, {}, {}}));
}

TEST_F(ShortcutsSettingsViewTest, aLongerListIsKeptWholeAndWrittenBackWhole) {
  const QStringList seven{"se_p1", "", "se_p3", "", "", "gb_radio_1", "se_p1"};
  defaults.setStringArray(kHotkeysKey, seven);
  auto pane = makePane();
  EXPECT_EQ(pane->picker(0).currentData().toString(), QStringLiteral("se_p1"));
  EXPECT_EQ(pane->picker(2).currentText(), QStringLiteral("🇸🇪 P3"));

  pick(pane->picker(1), QStringLiteral("gb_radio_1"));
  QStringList expected = seven;
  expected[1] = QStringLiteral("gb_radio_1");
  EXPECT_EQ(defaults.stringArray(kHotkeysKey), expected);
}

TEST_F(ShortcutsSettingsViewTest, aMalformedOrStaleValueShowsEmptySlotsUntilThePickOverwritesIt) {
  defaults.setJson(kHotkeysKey, boost::json::array{"se_p1", 7, "se_p3"});
  auto malformed = makePane();
  EXPECT_EQ(malformed->assignments(), (QStringList{{}, {}, {}, {}, {}}));
  EXPECT_EQ(malformed->picker(0).currentText(), QStringLiteral("None"));
  pick(malformed->picker(2), QStringLiteral("se_p1"));
  EXPECT_EQ(defaults.stringArray(kHotkeysKey), (QStringList{{}, {}, QStringLiteral("se_p1"), {}, {}}));

  defaults.setStringArray(kHotkeysKey, {QStringLiteral("gone_channel"), QStringLiteral("se_p3")});
  auto stale = makePane();
  EXPECT_EQ(stale->picker(0).currentIndex(), -1) << "an id that matches no row shows no row";
  EXPECT_EQ(defaults.stringArray(kHotkeysKey)->at(0), QStringLiteral("gone_channel"));
  pick(stale->picker(1), QStringLiteral("se_p1"));
  EXPECT_EQ(defaults.stringArray(kHotkeysKey),
            (QStringList{QStringLiteral("gone_channel"), QStringLiteral("se_p1"), {}, {}, {}}));
}

TEST_F(ShortcutsSettingsViewTest, rowsAreNoneThenEachBroadcastersChannelsUnderAHeaderThatCannotBePicked) {
  auto pane = makePane();
  QComboBox& picker = pane->picker(0);
  QStringList texts;
  for (int row = 0; row < picker.count(); ++row) texts << picker.itemText(row);
  EXPECT_EQ(texts, (QStringList{"None", "Sveriges Radio", "🇸🇪 P1", "🇸🇪 P3", "BBC", "🇬🇧 Radio 1",
                                "🇬🇧 BBC Hereford & Worcester"}));
  auto* model = qobject_cast<QStandardItemModel*>(picker.model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(1)->isSelectable());
  EXPECT_FALSE(model->item(1)->isEnabled());
  EXPECT_TRUE(model->item(2)->isSelectable());

  auto* form = pane->findChild<QFormLayout*>();
  ASSERT_NE(form, nullptr);
  auto* label = qobject_cast<QLabel*>(form->itemAt(4, QFormLayout::LabelRole)->widget());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("Ctrl+Alt+5"));
}

// Measuring every row of five pickers over the whole catalogue (each flag a
// colour picture the font decodes again) held the settings window's opening
// for seconds: a picker's size does not depend on its rows.
TEST_F(ShortcutsSettingsViewTest, thePickersAreSizedWithoutMeasuringTheirRows) {
  auto few = makePane();
  auto catalogue = driftdial::testing::settingsCatalogue();
  for (int i = 0; i < 50; ++i)
    catalogue[0].channels.push_back(
        driftdial::testing::makeChannel("se_" + std::to_string(i), std::string(std::size_t(i + 1), 'W')));
  ShortcutsSettingsView many(defaults, catalogue);
  for (int slot = 0; slot < 5; ++slot) {
    EXPECT_EQ(many.picker(slot).sizeHint(), few->picker(slot).sizeHint()) << slot;
    EXPECT_EQ(many.picker(slot).minimumSizeHint(), few->picker(slot).minimumSizeHint()) << slot;
  }
}

}  // namespace
