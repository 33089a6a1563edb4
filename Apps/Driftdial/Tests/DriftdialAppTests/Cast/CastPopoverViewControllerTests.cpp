#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Cast/CastTestSupport.hpp"
#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/Cast/CastDeviceRow.hpp"
#include "Driftdial/Cast/CastPopoverViewController.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace driftdial {
namespace {

using platform::testing::waitUntil;
using testing::CastFrontEnd;
using testing::ScriptedCastReceiver;

class CastPopoverViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cast.manager.startDiscoveryIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return cast.changes == 1; }));
  }

  // Devices as discovery reports them, each at a port of its own.
  void found(const std::vector<std::pair<std::string, std::string>>& devices) {
    for (const auto& [id, name] : devices) cast.found(testing::device(id, name, 2000 + nextPort++));
    const std::size_t expected = cast.manager.devices().size() + devices.size();
    ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == expected; }));
  }

  // The receiver as the one listed device "a", the popover shown and casting the same stream on each tick.
  void listen(const ScriptedCastReceiver& receiver) {
    cast.found(testing::device("a", "Attic", receiver.port()));
    ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 1; }));
    popover.streamProvider = [] {
      return std::optional(CastPopoverViewController::Stream{QUrl(QStringLiteral("http://127.0.0.1:1/a.mp3")), "A"});
    };
    popover.show();
    ASSERT_EQ(popover.rows().size(), 1u);
  }

  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const CastDeviceRow* row : popover.rows()) out.push_back(row->label()->text().toStdString());
    return out;
  }

  platform::testing::WidgetApplicationGuard app;
  CastFrontEnd cast;
  CastPopoverViewController popover{cast.manager};
  int nextPort = 0;
};

TEST_F(CastPopoverViewControllerTest, withoutDevicesItShowsThePlaceholderAndItsSmallestHeight) {
  popover.rebuild();
  EXPECT_FALSE(popover.isViewLoaded()) << "nothing is built before the first showing";
  EXPECT_TRUE(popover.rows().empty());

  popover.show();
  ASSERT_TRUE(popover.isViewLoaded()) << "showing builds and rebuilds it";
  EXPECT_TRUE(popover.emptyLabel()->isVisible());
  EXPECT_EQ(popover.emptyLabel()->text(), Strings::localized("cast_no_devices"));
  EXPECT_FALSE(popover.stopAllButton()->isVisible());
  EXPECT_FALSE(popover.stopAllButton()->isEnabled());
  EXPECT_EQ(popover.preferredContentSize(), QSize(320, 80));
}

// A discovery that stopped is no empty network: the placeholder says why, the
// console says it once however often a retry fails the same way, and a start
// that works clears it.
TEST_F(CastPopoverViewControllerTest, failedDiscoveryIsShownWithItsReasonUntilAStartWorks) {
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains(QStringLiteral("discovery is not available"))) logged << text;
      });
  popover.show();
  const auto gone = beamwright::CastError::discoveryFailed("Daemon gone");
  const QString unavailable = Strings::localized("cast_discovery_unavailable").arg(QStringLiteral("Daemon gone"));
  const auto startsFailing = [&](bool failing) {
    testing::onCastThread(cast.executor, [&] {
      cast.browser->startFailure = failing ? std::make_exception_ptr(gone) : nullptr;
      return 0;
    });
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    // A browser reports to a discovery that listens to it: after a restart, once it does again.
    ASSERT_TRUE(waitUntil(
        [&] { return testing::onCastThread(cast.executor, [&] { return cast.browser->subscribers(); }) == 1; }));
    const int starts = cast.browserStarts();
    testing::browserFinds(*cast.browser, {beamwright::CastDiscoveryBrowserEvent::Error{gone}});
    ASSERT_TRUE(waitUntil([&] { return cast.manager.discoveryFailure().has_value(); }));
    popover.rebuild();
    EXPECT_TRUE(popover.emptyLabel()->isVisible());
    EXPECT_EQ(popover.emptyLabel()->text(), unavailable);

    // Opening the popover again tries again: first the browser fails the same way, then it starts.
    startsFailing(true);
    cast.manager.startDiscoveryIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return cast.browserStarts() == starts + 1; }));
    startsFailing(false);
    ASSERT_TRUE(waitUntil([&] {
      cast.manager.startDiscoveryIfNeeded();  // nothing until the failed try is back
      return !cast.manager.discoveryFailure();
    }));
    EXPECT_EQ(cast.browserStarts(), starts + 2);
    popover.rebuild();
    EXPECT_EQ(popover.emptyLabel()->text(), Strings::localized("cast_no_devices"));
  }
  // Both times the browser started before it failed: said once.
  EXPECT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();

  // Once discovery has found a device, the same failure is news again.
  ASSERT_TRUE(waitUntil(
      [&] { return testing::onCastThread(cast.executor, [&] { return cast.browser->subscribers(); }) == 1; }));
  cast.found(testing::device("k", "Kitchen", 2000));
  ASSERT_TRUE(waitUntil([&] { return !cast.manager.devices().empty(); }));
  testing::browserFinds(*cast.browser, {beamwright::CastDiscoveryBrowserEvent::Error{gone}});
  ASSERT_TRUE(waitUntil([&] { return cast.manager.discoveryFailure().has_value(); }));
  qInstallMessageHandler(previous);
  EXPECT_EQ(logged.size(), 2) << logged.join(u'\n').toStdString();
}

// With no Avahi daemon on the system bus the real browser fails; libdbus reads
// the bus address once per process, so this runs in a fresh one.
TEST(CastDiscoveryWithoutAvahi, popoverSaysTheAvahiDaemonIsNotRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto withoutDaemon = [] {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/driftdial-test-bus", 1);
    platform::testing::WidgetApplicationGuard app;
    CastFrontEnd cast(true);
    CastPopoverViewController popover(cast.manager);
    cast.manager.startDiscoveryIfNeeded();
    if (!waitUntil([&] { return cast.manager.discoveryFailure().has_value(); })) std::exit(2);
    popover.show();
    const QString expected =
        Strings::localized("cast_discovery_unavailable").arg(QStringLiteral("the Avahi daemon is not running"));
    if (popover.emptyLabel()->text() != expected) {
      std::fprintf(stderr, "shown: %s\n", qPrintable(popover.emptyLabel()->text()));
      std::exit(3);
    }
    std::exit(0);
  };
  EXPECT_EXIT(withoutDaemon(), ::testing::ExitedWithCode(0), "");
}

TEST_F(CastPopoverViewControllerTest, rowsStartInNameOrderAndLaterDevicesGoToTheBottomUnderTheirFirstName) {
  found({{"k", "Kitchen"}, {"a", "Attic"}, {"b", "Bedroom"}, {"b2", "Bedroom"}});
  popover.show();
  EXPECT_EQ(labels(), (std::vector<std::string>{"Attic", "Bedroom", "Bedroom", "Kitchen"}));
  EXPECT_EQ(popover.rows()[1]->deviceKey(), "b") << "equal names keep the manager's order";
  EXPECT_FALSE(popover.emptyLabel()->isVisible());

  found({{"0", "Aardvark"}});
  cast.found(testing::device("k", "Zebra", 2000));  // a new name for Kitchen
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().front().friendlyName == "Zebra"; }));
  popover.rebuild();
  EXPECT_EQ(labels(), (std::vector<std::string>{"Attic", "Bedroom", "Bedroom", "Kitchen", "Aardvark"}));

  cast.lost("b");
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 4; }));
  popover.rebuild();
  EXPECT_EQ(labels(), (std::vector<std::string>{"Attic", "Bedroom", "Kitchen", "Aardvark"}));
  EXPECT_EQ(popover.rows()[1]->deviceKey(), "b2");
}

TEST_F(CastPopoverViewControllerTest, devicesNotCastShowAnEmptyBoxAndADimmedSliderAtTheirStoredVolume) {
  found({{"a", "Attic"}, {"b", "Bedroom"}});
  cast.manager.setVolume(0.2F, "b");
  popover.show();
  const auto rows = popover.rows();
  ASSERT_EQ(rows.size(), 2u);
  for (const CastDeviceRow* row : rows) {
    EXPECT_FALSE(row->checkbox()->isChecked());
    EXPECT_FALSE(row->slider()->isEnabled());
    EXPECT_DOUBLE_EQ(row->sliderOpacity(), 0.4);
  }
  EXPECT_FLOAT_EQ(rows[0]->volume(), 0.5F) << "no volume known";
  EXPECT_FLOAT_EQ(rows[1]->volume(), 0.2F);
  EXPECT_EQ(popover.preferredContentSize().height(), 12 + 26 + 6 + 26 + 8 + 60);
}

// What a tick does when there is nothing to cast, or no device any more: nothing,
// and the box shows the click until the next rebuild.
TEST_F(CastPopoverViewControllerTest, tickingWithoutAStreamOrAfterTheDeviceLeftCastsNothing) {
  found({{"a", "Attic"}});
  popover.show();
  CastDeviceRow* row = popover.rows().front();
  int asked = 0;
  struct Case {
    const char* what;
    std::function<std::optional<CastPopoverViewController::Stream>()> provider;
  };
  const std::vector<Case> cases{
      {"no provider", nullptr},
      {"provider without a stream",
       [&]() -> std::optional<CastPopoverViewController::Stream> {
         ++asked;
         return std::nullopt;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    popover.streamProvider = c.provider;
    row->checkbox()->click();
    EXPECT_TRUE(row->checkbox()->isChecked());
    EXPECT_FALSE(cast.manager.isStarting("a"));
    popover.rebuild();
    EXPECT_FALSE(row->checkbox()->isChecked());
  }
  EXPECT_EQ(asked, 1);

  popover.streamProvider = [&]() -> std::optional<CastPopoverViewController::Stream> {
    ++asked;
    return CastPopoverViewController::Stream{QUrl(QStringLiteral("http://127.0.0.1:1/a.mp3")), "A", false};
  };
  cast.lost("a");
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().empty(); }));
  row->checkbox()->click();
  EXPECT_EQ(asked, 2) << "the provider is asked";
  EXPECT_FALSE(cast.manager.isStarting("a")) << "but a device gone from the list gets nothing";
}

// A start still connecting keeps its tick through rebuilds (connecting may take 10 s);
// the slider waits for the cast, and an untick shows at once.
TEST_F(CastPopoverViewControllerTest, aStartUnderWayKeepsItsTickThroughRebuilds) {
  ScriptedCastReceiver receiver(testing::quietReceiver());
  listen(receiver);
  CastDeviceRow* row = popover.rows().front();
  row->checkbox()->click();
  ASSERT_TRUE(cast.manager.isStarting("a"));
  popover.rebuild();
  EXPECT_TRUE(row->checkbox()->isChecked());
  EXPECT_FALSE(row->slider()->isEnabled());

  ASSERT_TRUE(waitUntil([&] { return cast.manager.volumes().count("a") != 0; }));
  popover.rebuild();
  EXPECT_TRUE(row->checkbox()->isChecked());
  EXPECT_TRUE(row->slider()->isEnabled());

  row->checkbox()->click();
  popover.rebuild();
  EXPECT_FALSE(row->checkbox()->isChecked()) << "out of the cast while its stop is still under way";
  EXPECT_TRUE(row->reason().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
}

// Until the device reports its volume (the load is still unanswered here) the slider
// would show a guess: it stays disabled at 0.5.
TEST_F(CastPopoverViewControllerTest, theSliderWaitsForTheDevicesVolume) {
  auto options = testing::quietReceiver();
  options.neverAnswer = {"LOAD"};
  ScriptedCastReceiver receiver(options);
  listen(receiver);
  CastDeviceRow* row = popover.rows().front();
  row->checkbox()->click();
  ASSERT_TRUE(testing::waitForFrames(receiver, "media LOAD"));
  popover.rebuild();
  EXPECT_TRUE(row->checkbox()->isChecked());
  EXPECT_EQ(cast.manager.castingTo().count("a"), 1u);
  EXPECT_FALSE(row->slider()->isEnabled());
  EXPECT_FLOAT_EQ(row->volume(), 0.5F);
  cast.manager.stopAll();
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
}

// A device that refuses the stream unticks its row, which says why under the name
// (and as its tooltip) until the listener ticks it again.
TEST_F(CastPopoverViewControllerTest, aRowUntickedByTheDeviceSaysWhyUntilTheNextTick) {
  auto options = testing::quietReceiver();
  options.loadFailed = true;
  ScriptedCastReceiver receiver(options);
  cast.timeScale = 0.1;  // the load waits 1 s for the device: long next to a round trip on a busy machine
  listen(receiver);
  const int plain = popover.preferredContentSize().height();
  CastDeviceRow* row = popover.rows().front();
  EXPECT_FALSE(row->reasonLabel()->isVisible());

  row->checkbox()->click();
  ASSERT_TRUE(waitUntil([&] { return cast.manager.failures().count("a") != 0; }));
  popover.rebuild();
  EXPECT_FALSE(row->checkbox()->isChecked());
  EXPECT_FALSE(row->slider()->isEnabled());
  EXPECT_TRUE(row->reasonLabel()->isVisible());
  EXPECT_EQ(row->reason(), Strings::localized("cast_failed_refused"));
  EXPECT_FALSE(row->reason().isEmpty());
  EXPECT_EQ(row->toolTip(), row->reason());
  EXPECT_EQ(row->maximumHeight(), CastDeviceRow::height + CastDeviceRow::reasonHeight);
  EXPECT_EQ(popover.preferredContentSize().height(), plain + CastDeviceRow::reasonHeight);
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));

  row->checkbox()->click();
  popover.rebuild();
  EXPECT_TRUE(row->checkbox()->isChecked());
  EXPECT_FALSE(row->reasonLabel()->isVisible());
  EXPECT_EQ(popover.preferredContentSize().height(), plain);
  ASSERT_TRUE(waitUntil([&] { return cast.manager.failures().count("a") != 0; }));
  ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver); }));
}

TEST_F(CastPopoverViewControllerTest, manyDevicesStopGrowingThePopoverAndScroll) {
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 30; ++i) many.emplace_back("d" + std::to_string(i), "Speaker " + std::to_string(i));
  found(many);
  popover.show();
  EXPECT_EQ(popover.rows().size(), 30u);
  EXPECT_EQ(popover.preferredContentSize(), QSize(320, 460));
}

TEST_F(CastPopoverViewControllerTest, aDraggedSliderKeepsItsValueThroughRebuildsAndReportsEachMove) {
  found({{"a", "Attic"}});
  popover.show();
  QSlider* slider = popover.rows().front()->slider();
  slider->setEnabled(true);
  slider->setSliderDown(true);
  slider->setValue(800);
  EXPECT_FLOAT_EQ(cast.manager.volumes().at("a"), 0.8F) << "each movement goes to the manager";
  cast.manager.setVolume(0.1F, "a");
  popover.rebuild();
  EXPECT_EQ(slider->value(), 800) << "a rebuild leaves the dragged slider alone";
  slider->setSliderDown(false);
  popover.rebuild();
  EXPECT_EQ(slider->value(), 100);
}

}  // namespace
}  // namespace driftdial
