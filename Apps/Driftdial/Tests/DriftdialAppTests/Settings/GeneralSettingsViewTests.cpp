#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "Driftdial/Settings/GeneralSettingsView.hpp"
#include "Driftdial/Settings/SettingsKeys.hpp"
#include "Platform/LoginItem/Testing/FakeLoginItem.hpp"
#include "Platform/LoginItem/XdgAutostartLoginItem.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Settings/SettingsTestSupport.hpp"

namespace {

using driftdial::GeneralSettingsView;
namespace Keys = driftdial::SettingsKeys;

// A pick the way the user makes it: the row changes and `activated` fires.
void pick(QComboBox& picker, int row) {
  picker.setCurrentIndex(row);
  emit picker.activated(row);
}

class GeneralSettingsViewTest : public ::testing::Test {
 protected:
  std::unique_ptr<GeneralSettingsView> makePane(platform::LoginItem& item, QString home = QStringLiteral("SE")) {
    return std::make_unique<GeneralSettingsView>(defaults, item, home, driftdial::testing::settingsCatalogue(),
                                                 [this] { ++updateChecks; });
  }

  platform::testing::WidgetApplicationGuard app;
  platform::UserDefaults defaults{QString()};
  platform::testing::FakeLoginItem loginItem;
  int updateChecks = 0;
};

TEST_F(GeneralSettingsViewTest, everyControlWritesItsKey) {
  auto pane = makePane(loginItem);
  QComboBox& country = pane->homeCountryPicker();
  ASSERT_EQ(country.count(), 2);
  EXPECT_EQ(country.itemText(1), QStringLiteral("🇬🇧 BBC"));
  EXPECT_EQ(country.currentData().toString(), QStringLiteral("SE"));
  EXPECT_FALSE(defaults.contains(Keys::homeCountry)) << "showing the value does not store it";
  pick(country, 1);
  EXPECT_EQ(defaults.string(Keys::homeCountry), QStringLiteral("GB"));

  pane->notificationsSwitch().click();
  EXPECT_TRUE(defaults.boolean(Keys::notificationsEnabled));
  pane->resumeLastChannelSwitch().click();
  EXPECT_TRUE(defaults.boolean(Keys::resumeLastChannel));
  pane->resumeLastChannelSwitch().click();
  EXPECT_TRUE(defaults.contains(Keys::resumeLastChannel));
  EXPECT_FALSE(defaults.boolean(Keys::resumeLastChannel));

  pane->checkForUpdatesButton().click();
  EXPECT_EQ(updateChecks, 1);
}

TEST_F(GeneralSettingsViewTest, theBufferPickerStoresMinutesAndDefaultsToFifteen) {
  auto pane = makePane(loginItem);
  QComboBox& buffer = pane->bufferSizePicker();
  EXPECT_EQ(buffer.currentIndex(), 0);
  EXPECT_EQ(buffer.currentText(), QStringLiteral("15 minutes"));
  EXPECT_FALSE(defaults.contains(Keys::bufferSizeMinutes));
  const std::pair<int, int> rows[] = {{2, 60}, {0, 15}, {3, 120}, {1, 30}};
  for (const auto& [row, minutes] : rows) {
    SCOPED_TRACE(minutes);
    pick(buffer, row);
    EXPECT_EQ(defaults.json(Keys::bufferSizeMinutes), boost::json::value(minutes)) << "stored as an integer";
  }
}

TEST_F(GeneralSettingsViewTest, controlsFollowChangesMadeElsewhere) {
  auto pane = makePane(loginItem);
  pane->show();
  defaults.setInteger(Keys::bufferSizeMinutes, 120);
  EXPECT_EQ(pane->bufferSizePicker().currentText(), QStringLiteral("2 hours"));
  defaults.setBool(Keys::notificationsEnabled, true);
  EXPECT_TRUE(pane->notificationsSwitch().isChecked());
  defaults.setBool(Keys::resumeLastChannel, true);
  EXPECT_TRUE(pane->resumeLastChannelSwitch().isChecked());
  defaults.remove(Keys::notificationsEnabled);
  EXPECT_FALSE(pane->notificationsSwitch().isChecked());
  defaults.remove(Keys::bufferSizeMinutes);
  EXPECT_EQ(pane->bufferSizePicker().currentIndex(), 0);

  // A value no row stands for shows no row and stays stored.
  defaults.setInteger(Keys::bufferSizeMinutes, 45);
  EXPECT_EQ(pane->bufferSizePicker().currentIndex(), -1);
  EXPECT_EQ(defaults.integer(Keys::bufferSizeMinutes), 45);
}

TEST_F(GeneralSettingsViewTest, anUnknownHomeCountryShowsNoRowAndStaysStored) {
  defaults.setString(Keys::homeCountry, QStringLiteral("XX"));
  auto pane = makePane(loginItem, QStringLiteral("XX"));
  EXPECT_EQ(pane->homeCountryPicker().currentIndex(), -1);
  pane->show();
  EXPECT_EQ(defaults.string(Keys::homeCountry), QStringLiteral("XX"));
}

TEST_F(GeneralSettingsViewTest, launchAtLoginRoundTripsThroughARealAutostartFile) {
  QTemporaryDir configHome;
  ASSERT_TRUE(configHome.isValid());
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  platform::XdgAutostartLoginItem autostart(
      {QStringLiteral("driftdial"), QStringLiteral("Driftdial"), {QStringLiteral("/usr/bin/driftdial")}});
  const QString entry = configHome.filePath(QStringLiteral("autostart/driftdial.desktop"));
  auto pane = makePane(autostart);
  QCheckBox& launch = pane->launchAtLoginSwitch();

  pane->show();
  EXPECT_FALSE(launch.isChecked());
  launch.click();
  EXPECT_TRUE(QFile::exists(entry));
  EXPECT_TRUE(launch.isChecked());

  // The switch reads the real state each time the pane is shown.
  pane->hide();
  QFile::remove(entry);
  pane->show();
  EXPECT_FALSE(launch.isChecked());
  launch.click();
  pane->hide();
  pane->show();
  EXPECT_TRUE(launch.isChecked());
  launch.click();
  EXPECT_FALSE(QFile::exists(entry));
  EXPECT_FALSE(launch.isChecked());
}

TEST_F(GeneralSettingsViewTest, aRefusedLoginItemPutsTheSwitchBackWithoutAnotherRequest) {
  auto pane = makePane(loginItem);
  pane->show();
  loginItem.refuses = true;
  QCheckBox& launch = pane->launchAtLoginSwitch();
  launch.click();
  EXPECT_FALSE(launch.isChecked());
  EXPECT_EQ(loginItem.registerCalls, 1);
  EXPECT_EQ(loginItem.unregisterCalls, 0) << "putting the switch back is no request";

  loginItem.enabled = true;
  pane->hide();
  pane->show();
  ASSERT_TRUE(launch.isChecked());
  launch.click();
  EXPECT_TRUE(launch.isChecked());
  EXPECT_EQ(loginItem.unregisterCalls, 1);
  EXPECT_EQ(loginItem.registerCalls, 1);
}

}  // namespace
