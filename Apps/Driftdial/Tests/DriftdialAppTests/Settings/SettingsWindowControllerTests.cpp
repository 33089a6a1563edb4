#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>

#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Settings/GeneralSettingsView.hpp"
#include "Driftdial/Settings/SettingsKeys.hpp"
#include "Driftdial/Settings/SettingsWindowController.hpp"
#include "Platform/Keychain/Testing/InMemoryKeychain.hpp"
#include "Platform/LoginItem/Testing/FakeLoginItem.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Settings/SettingsTestSupport.hpp"

namespace {

using driftdial::SettingsWindowController;

class SettingsWindowControllerTest : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsWindowController> makeController() {
    return std::make_unique<SettingsWindowController>(SettingsWindowController::Dependencies{
        defaults,
        loginItem,
        keychain,
        [this] {
          ++catalogueReads;
          return driftdial::testing::settingsCatalogue();
        },
        [] { return driftdial::Locale::fromPosixName("en_GB.UTF-8"); },
        [this] { return lastfmConfigured; },
        {},
        [](int) { return std::vector<driftdial::HistoryEntry>(); },
        {},
    });
  }

  platform::testing::WidgetApplicationGuard app;
  platform::UserDefaults defaults{QString()};
  platform::testing::FakeLoginItem loginItem;
  platform::testing::InMemoryKeychain secrets;
  driftdial::KeychainStore keychain{secrets, defaults};
  bool lastfmConfigured = true;
  int catalogueReads = 0;
};

TEST_F(SettingsWindowControllerTest, theConnectionsTabIsThereOnlyWhileLastfmIsConfigured) {
  auto controller = makeController();
  EXPECT_TRUE(controller->tabIdentifiers().isEmpty()) << "tabs are built when first shown";
  controller->show();
  EXPECT_EQ(controller->tabIdentifiers(), (QStringList{"general", "shortcuts", "connections", "history"}));
  EXPECT_EQ(controller->selectedTab(), QStringLiteral("general"));
  EXPECT_EQ(controller->window().windowTitle(), QStringLiteral("Driftdial Settings"));
  auto* label = controller->window().findChild<QToolButton*>(QStringLiteral("connections"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("Connections"));

  lastfmConfigured = false;
  auto without = makeController();
  without->show();
  EXPECT_EQ(without->tabIdentifiers(), (QStringList{"general", "shortcuts", "history"}));
  EXPECT_EQ(without->pane(QStringLiteral("connections")), nullptr);
}

TEST_F(SettingsWindowControllerTest, closingAndReopeningShowsTheSameTabObjects) {
  auto controller = makeController();
  controller->show();
  QWidget* general = controller->pane(QStringLiteral("general"));
  QWidget* history = controller->pane(QStringLiteral("history"));
  controller->selectTab(QStringLiteral("history"));
  controller->window().close();
  EXPECT_FALSE(controller->window().isVisible());

  controller->show();
  EXPECT_TRUE(controller->window().isVisible());
  EXPECT_EQ(controller->pane(QStringLiteral("general")), general);
  EXPECT_EQ(controller->pane(QStringLiteral("history")), history);
  EXPECT_EQ(controller->tabIdentifiers().size(), 4);
  EXPECT_EQ(catalogueReads, 1) << "the catalogue is read once, when the tabs are built";
  EXPECT_EQ(controller->selectedTab(), QStringLiteral("history"));
}

TEST_F(SettingsWindowControllerTest, saysSoWhileTheSettingsFileCannotBeWritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("defaults.json"));
  ASSERT_TRUE(QDir().mkpath(path)) << "a folder where the settings file belongs";
  platform::UserDefaults onDisk(path);
  SettingsWindowController controller(
      SettingsWindowController::Dependencies{onDisk,
                                             loginItem,
                                             keychain,
                                             [] { return driftdial::testing::settingsCatalogue(); },
                                             [] { return driftdial::Locale::fromPosixName("en_GB.UTF-8"); },
                                             [] { return false; },
                                             {},
                                             [](int) { return std::vector<driftdial::HistoryEntry>(); },
                                             {}});
  controller.show();
  auto* warning = controller.window().findChild<QLabel*>(QStringLiteral("settingsWriteWarning"));
  ASSERT_NE(warning, nullptr);
  EXPECT_FALSE(warning->isVisible()) << "nothing failed yet";

  onDisk.setString(driftdial::SettingsKeys::homeCountry, QStringLiteral("NO"));
  ASSERT_TRUE(platform::testing::waitUntil([&] { return warning->isVisible(); }));
  EXPECT_EQ(warning->text(),
            QStringLiteral("Settings cannot be saved to disk: changes last only until Driftdial quits."));

  ASSERT_TRUE(QDir(path).removeRecursively());
  onDisk.setString(driftdial::SettingsKeys::homeCountry, QStringLiteral("SE"));
  EXPECT_TRUE(platform::testing::waitUntil([&] { return !warning->isVisible(); }));
}

TEST_F(SettingsWindowControllerTest, escapeAndTheCloseKeysCloseTheWindowLikeAnyDesktopWindow) {
  auto controller = makeController();
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool closes;
  };
  const Case cases[] = {{"Esc", Qt::Key_Escape, Qt::NoModifier, true},
                        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, true},
                        {"a plain W", Qt::Key_W, Qt::NoModifier, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller->show();
    // Sent to the pane in front, as typing does: unhandled keys reach the window.
    QWidget* focus = controller->pane(QStringLiteral("general"));
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    QApplication::sendEvent(focus, &press);
    EXPECT_EQ(controller->window().isVisible(), !c.closes);
  }
}

TEST_F(SettingsWindowControllerTest, everyPaneHasTheSameFixedSizeAndTheWindowCannotGrow) {
  auto controller = makeController();
  controller->show();
  for (const QString& id : controller->tabIdentifiers()) {
    SCOPED_TRACE(id.toStdString());
    EXPECT_EQ(controller->pane(id)->size(), QSize(540, 380));
  }
  EXPECT_EQ(controller->window().minimumSize(), controller->window().maximumSize());
}

TEST_F(SettingsWindowControllerTest, theHomeCountryComesFromTheDefaultsElseTheLocale) {
  auto detected = makeController();
  detected->show();
  auto* general = qobject_cast<driftdial::GeneralSettingsView*>(detected->pane(QStringLiteral("general")));
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(general->homeCountryPicker().currentData().toString(), QStringLiteral("GB"));
  EXPECT_FALSE(defaults.contains(driftdial::SettingsKeys::homeCountry)) << "the detected country is not stored";

  defaults.setString(driftdial::SettingsKeys::homeCountry, QStringLiteral("SE"));
  auto stored = makeController();
  stored->show();
  general = qobject_cast<driftdial::GeneralSettingsView*>(stored->pane(QStringLiteral("general")));
  EXPECT_EQ(general->homeCountryPicker().currentData().toString(), QStringLiteral("SE"));
}

TEST_F(SettingsWindowControllerTest, firstShownCentredThenWhereverItWasMovedAlsoAfterARestart) {
  auto controller = makeController();
  controller->show();
  QWidget& window = controller->window();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_TRUE(platform::testing::waitUntil([&] { return window.isVisible(); }));
  EXPECT_LE((window.frameGeometry().center() - screen.center()).manhattanLength(), 4);

  window.move(40, 60);
  ASSERT_TRUE(platform::testing::waitUntil(
      [&] { return defaults.string(driftdial::SettingsKeys::settingsWindowFrame) == QStringLiteral("40,60"); }));
  window.close();
  controller->show();
  EXPECT_EQ(window.pos(), QPoint(40, 60));

  // A new process's controller over the same defaults.
  controller.reset();
  auto restarted = makeController();
  restarted->show();
  EXPECT_EQ(restarted->window().pos(), QPoint(40, 60));

  // A place on no screen any more is not restored.
  restarted.reset();
  defaults.setString(driftdial::SettingsKeys::settingsWindowFrame, QStringLiteral("-5000,-5000"));
  auto offScreen = makeController();
  offScreen->show();
  EXPECT_TRUE(screen.contains(offScreen->window().pos()));
}

}  // namespace
