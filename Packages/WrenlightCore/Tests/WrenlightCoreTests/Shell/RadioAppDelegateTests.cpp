/*
 * Tests the app delegate's launch sequence against a shell harness. The delegate takes the
 * scripted app and a Dependencies bundle of services, an updater-controller factory and a
 * notification center. Construction makes the updater. applicationDidFinishLaunching then requests
 * notification authorization, creates the status item and the menu manager, starts the manager and
 * sends App Launched. A subclass can supply its own manager through createMenuManager, and the
 * analytics in the services decides whether any event goes out.
 */
#include "WrenlightCore/Shell/RadioAppDelegate.hpp"

#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserNotifications/Testing/RecordingNotificationCenter.hpp"
#include "ShellTestSupport.hpp"

#include <gtest/gtest.h>

namespace wrenlight {
namespace {

using platform::testing::waitUntil;
using testing::describe;
using testing::findItem;
using testing::RecordingManager;
using testing::ScriptedRadioApp;

// Counts checkForUpdates calls into an int owned by the fixture, which must outlive this
// controller.
struct CountingUpdater final : UpdaterController {
  explicit CountingUpdater(int& checks) : checks_(checks) {}
  void checkForUpdates() override { ++checks_; }
  int& checks_;
};

// An application that brings its own manager subclass.
class SubclassingDelegate : public RadioAppDelegate<ScriptedRadioApp> {
 public:
  using RadioAppDelegate::RadioAppDelegate;
  RecordingManager* made = nullptr;

 protected:
  // Ownership passes to the delegate; made keeps a non-owning pointer for the test's checks.
  std::unique_ptr<Manager> createMenuManager(StatusItem& statusItem) override {
    auto manager = std::make_unique<RecordingManager>(statusItem, config(), services());
    made = manager.get();
    return manager;
  }
};

class RadioAppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped, not failed, where no widgets application can be made; shell is built only after
    // this check.
    if (!testing::ensureWidgetApplication()) GTEST_SKIP() << "needs a widgets application";
    shell = std::make_unique<testing::ShellHarness>();
    shell->app.script->channels = std::vector<testing::ScriptedChannel>{
        {QStringLiteral("a"), QStringLiteral("A"), QUrl(QStringLiteral("http://127.0.0.1:9/a"))}};
  }
  RadioAppDelegate<ScriptedRadioApp>::Dependencies deps() {
    RadioAppDelegate<ScriptedRadioApp>::Dependencies d;
    d.services = shell->services();
    // Each call counts one updater made, and every updater counts its checks into the same fixture
    // field.
    d.makeUpdaterController = [this] {
      ++updatersMade;
      return std::make_unique<CountingUpdater>(updateChecks);
    };
    d.notifications = &notifications;
    return d;
  }

  std::unique_ptr<testing::ShellHarness> shell;
  platform::testing::RecordingNotificationCenter notifications;
  int updatersMade = 0;
  int updateChecks = 0;
};

TEST_F(RadioAppDelegateTest, launchStartsTheManagerThenSendsAppLaunchedBeforeTheLoadEnds) {
  // The gate holds the channel fetch open, so the menu stays in its loading state until the gate
  // is opened.
  shell->app.script->fetchGate = std::make_shared<testing::Gate>();
  RadioAppDelegate<ScriptedRadioApp> delegate(shell->app, deps());
  EXPECT_EQ(updatersMade, 1) << "made with the delegate";
  // No manager exists before launch.
  EXPECT_FALSE(delegate.menuManager());

  delegate.applicationDidFinishLaunching();
  EXPECT_EQ(notifications.authorizationRequests, 1);
  ASSERT_TRUE(delegate.menuManager());
  ASSERT_TRUE(delegate.statusItem());
  EXPECT_EQ(delegate.menuManager()->updaterController(), &delegate.updaterController());
  // While the fetch is gated, the menu shows only the loading item.
  EXPECT_EQ(describe(*delegate.statusItem()->menu()), QStringList{QStringLiteral("loading_channels")});
  EXPECT_FALSE(delegate.statusItem()->image().isNull());

  // The event reaches the server while the channel list is still loading.
  ASSERT_TRUE(waitUntil([&] { return shell->events.requests().size() == 1; }));
  EXPECT_EQ(shell->eventNames(), QStringList{QStringLiteral("App Launched")});
  EXPECT_TRUE(shell->events.requests().front().body.contains(R"("app":"Test Radio")"));
  // The event went out before the channel list finished loading.
  EXPECT_FALSE(shell->app.script->fetchGate->isOpen());

  // Opening the gate lets the fetch complete. The menu then lists the channel first and includes
  // the update item, which reaches the controller made in the constructor.
  shell->app.script->fetchGate->open();
  const QStringList loaded = describe(*delegate.statusItem()->menu());
  EXPECT_EQ(loaded.first(), QStringLiteral("A"));
  EXPECT_TRUE(loaded.contains(QStringLiteral("check_for_updates")));
  findItem(*delegate.statusItem()->menu(), QStringLiteral("check_for_updates"))->trigger();
  EXPECT_EQ(updateChecks, 1);
}

TEST_F(RadioAppDelegateTest, subclassedManagerIsStartedAndGivenTheUpdateController) {
  SubclassingDelegate delegate(shell->app, deps());
  delegate.applicationDidFinishLaunching();
  ASSERT_TRUE(delegate.made);
  EXPECT_EQ(delegate.menuManager(), delegate.made);
  // A didLoadCalls count of 1 shows that launch started the subclass's manager exactly once.
  EXPECT_EQ(delegate.made->didLoadCalls, 1) << "started";
  EXPECT_EQ(delegate.made->updaterController(), &delegate.updaterController());
  // The subclass's hooks shape the menu.
  EXPECT_TRUE(describe(*delegate.statusItem()->menu()).contains(QStringLiteral("Custom")));
}

TEST_F(RadioAppDelegateTest, noUsageEventWithoutAConfiguredHost) {
  Analytics unconfigured({std::nullopt, QStringLiteral("radio.example")});
  auto d = deps();
  // Replaces only the analytics service; everything else still comes from the harness.
  d.services.analytics = &unconfigured;
  RadioAppDelegate<ScriptedRadioApp> delegate(shell->app, std::move(d));
  delegate.applicationDidFinishLaunching();
  findItem(*delegate.statusItem()->menu(), QStringLiteral("A"))->trigger();
  // Launching and playing a channel both go through the unconfigured sender.
  ASSERT_TRUE(delegate.menuManager()->audioPlayer().isPlaying());

  // A configured sender's event, sent after, arrives alone.
  shell->analytics.track(QStringLiteral("Marker"));
  ASSERT_TRUE(waitUntil([&] { return !shell->events.requests().empty(); }));
  // One more turn of the event loop lets any late delivery arrive before the names are compared.
  QCoreApplication::processEvents();
  EXPECT_EQ(shell->eventNames(), QStringList{QStringLiteral("Marker")});
}

}  // namespace
}  // namespace wrenlight
