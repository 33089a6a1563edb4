// The cast front end as its user meets it: scripted receivers published through
// the sandbox's Avahi as Cast devices, found by the real discovery, cast to from
// the panel's popover. Outside scripts/test these tests skip: publishing there
// would reach the real network.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <boost/uuid/random_generator.hpp>

#include "Beamwright/Internal/Discovery/Testing/AvahiTestPublisher.hpp"
#include "Beamwright/Public/Core/UUIDText.hpp"
#include "Cast/CastTestSupport.hpp"
#include "Driftdial/Cast/CastDeviceRow.hpp"
#include "Driftdial/Panel/PanelIcons.hpp"
#include "Panel/PanelTestEnvironment.hpp"
#include "Platform/MediaPlayer/Testing/FakeMediaPlayer.hpp"

namespace driftdial {
namespace {

using platform::testing::waitUntil;
using testing::ScriptedCastReceiver;
using testing::waitForFrames;

// One scripted receiver announced as a Cast device under an id of its own
// (tests run side by side against one daemon).
struct PublishedReceiver {
  // Each receiver gets a fresh random UUID and a service name made of the given name plus the id's
  // first 8 characters. The TXT record's id is the value listed() and rowOf() later match against.
  PublishedReceiver(beamwright::testing::AvahiTestPublisher& publisher, const std::string& name)
      : receiver(testing::quietReceiver()), id(beamwright::uuidString(boost::uuids::random_generator()())) {
    service = name + "-" + id.substr(0, 8);
    publisher.publish(service, receiver.port(), {{"id", id}, {"fn", name}, {"md", "Chromecast Audio"}, {"ca", "4"}});
  }
  // Declared before id, so it is built and listening before the constructor body publishes its
  // port.
  ScriptedCastReceiver receiver;
  std::string id;
  std::string service;
};

class CastFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip happens in SetUp, so no test body ever creates a publisher outside the sandbox.
    if (!beamwright::testing::insideTestSandbox()) GTEST_SKIP() << "needs the loopback-only Avahi of scripts/test";
  }

  // Matches the id published in the TXT record, not the service name.
  bool listed(const std::string& id) {
    const auto& devices = env.cast.manager.devices();
    return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.id.rawValue() == id; });
  }

  // Scans the popover's current rows and returns null once a device's row is gone; the withdrawal
  // check at the end depends on that.
  CastDeviceRow* rowOf(const std::string& id) {
    for (CastDeviceRow* row : panel->castPopoverViewController()->rows()) {
      if (row->deviceKey() == id) return row;
    }
    return nullptr;
  }

  // The button's rendered 16-pixel image is compared with castingIcon, which draws the active-cast
  // symbol in the button's highlight colour. Equal images mean the button shows a cast.
  QImage castIcon() const { return panel->castButton()->icon().pixmap(16).toImage(); }
  QImage castingIcon() const {
    const QColor accent = panel->castButton()->palette().color(QPalette::Highlight);
    return PanelIcons::symbolic(PanelIcons::Icon::castActive, accent).pixmap(16).toImage();
  }

  // Members are destroyed in reverse order, so the panel goes before the player it was built on,
  // and both go before env.
  testing::PanelEnvironment env{false, true};
  std::unique_ptr<AudioPlayer> player;
  std::unique_ptr<RadioPanelController> panel;
};

TEST_F(CastFrontEndTest, tickingDevicesInThePopoverCastsThePlayingChannelToEach) {
  beamwright::testing::AvahiTestPublisher publisher;
  PublishedReceiver kitchen(publisher, "Kitchen");
  PublishedReceiver attic(publisher, "Attic");
  player = env.makePlayer();
  panel = env.makePanel(*player);
  // Both receivers must be found by the real discovery through Avahi before the panel can offer
  // them.
  ASSERT_TRUE(waitUntil([&] { return listed(kitchen.id) && listed(attic.id); })) << "found through Avahi";

  // This starts local playback, so the popover's cast has a current channel to send.
  panel->hotkeyTriggered(0);
  ASSERT_TRUE(waitUntil([&] { return player->player() != nullptr && player->player()->rate() > 0; }));
  panel->showCastMenu();
  ASSERT_NE(rowOf(kitchen.id), nullptr);
  EXPECT_NE(castIcon(), castingIcon());

  // Ticking a row runs the whole connect sequence. Its first three frames must be CONNECT,
  // GET_STATUS and LAUNCH, in that order, before the LOAD.
  rowOf(kitchen.id)->checkbox()->click();
  ASSERT_TRUE(waitForFrames(kitchen.receiver, "media LOAD"))
      << ::testing::PrintToString(testing::frameTypes(kitchen.receiver));
  const auto frames = testing::frameTypes(kitchen.receiver);
  EXPECT_EQ(std::vector<std::string>(frames.begin(), frames.begin() + 3),
            (std::vector<std::string>{"connection CONNECT", "receiver GET_STATUS", "receiver LAUNCH"}));
  // The LOAD's media object mirrors the current channel: its stream URL, a LIVE stream type, a
  // content type chosen from isHLS, and its name as the title.
  const auto media = testing::lastFrame(kitchen.receiver, "media LOAD").at("media").as_object();
  EXPECT_EQ(media.at("contentId").as_string(), player->currentChannel()->streamURL);
  EXPECT_EQ(media.at("streamType"), "LIVE");
  EXPECT_EQ(media.at("contentType"), player->currentChannel()->isHLS ? "application/vnd.apple.mpegurl" : "audio/mpeg");
  EXPECT_EQ(media.at("metadata").at("title").as_string(), player->currentChannel()->name);
  EXPECT_EQ(castIcon(), castingIcon()) << "the cast button shows the cast";
  EXPECT_EQ(player->player()->rate(), 0.0) << "the first cast pauses local playback";
  ASSERT_TRUE(waitUntil([&] { return rowOf(kitchen.id)->slider()->isEnabled(); })) << "the open popover follows";
  EXPECT_TRUE(panel->castPopoverViewController()->stopAllButton()->isVisible());

  // Local playback resumes here, so the second cast can show that it leaves a playing player
  // alone.
  panel->togglePlayPause();
  ASSERT_TRUE(waitUntil([&] { return player->player()->rate() > 0; }));
  rowOf(attic.id)->checkbox()->click();
  ASSERT_TRUE(waitForFrames(attic.receiver, "media LOAD"));
  EXPECT_GT(player->player()->rate(), 0.0) << "a second device leaves the player alone";

  // Each its own volume, from its own slider.
  ASSERT_TRUE(waitUntil([&] { return rowOf(attic.id)->slider()->isEnabled(); }));
  // Slider values map to volume levels, so 200 sends 0.2 and 700 sends 0.7.
  rowOf(kitchen.id)->slider()->setValue(200);
  rowOf(attic.id)->slider()->setValue(700);
  ASSERT_TRUE(waitForFrames(kitchen.receiver, "receiver SET_VOLUME"));
  ASSERT_TRUE(waitForFrames(attic.receiver, "receiver SET_VOLUME"));
  // The expected values are 0.2F and 0.7F, not 0.2 and 0.7: a float level widened to double is
  // about 0.2000000030, which EXPECT_DOUBLE_EQ would not accept as equal to 0.2.
  EXPECT_DOUBLE_EQ(
      testing::lastFrame(kitchen.receiver, "receiver SET_VOLUME").at("volume").at("level").to_number<double>(), 0.2F)
      << "the slider's 32-bit value, widened";
  EXPECT_DOUBLE_EQ(
      testing::lastFrame(attic.receiver, "receiver SET_VOLUME").at("volume").at("level").to_number<double>(), 0.7F);

  // Untick: STOP and the channel closed.
  rowOf(kitchen.id)->checkbox()->click();
  // Unticking sends STOP and then closes the connection. The row's tick clears only once the
  // manager's state catches up.
  ASSERT_TRUE(waitForFrames(kitchen.receiver, "receiver STOP"));
  ASSERT_TRUE(waitUntil([&] { return testing::connectionClosed(kitchen.receiver); }));
  ASSERT_TRUE(waitUntil([&] { return !rowOf(kitchen.id)->checkbox()->isChecked(); }));

  // A cast device withdrawn from the network is stopped and its row goes.
  publisher.withdraw(attic.service);
  // With kitchen already stopped, castingTo is empty only after the manager has also stopped attic
  // in response to its withdrawal.
  ASSERT_TRUE(waitUntil([&] { return env.cast.manager.castingTo().empty(); }));
  EXPECT_FALSE(listed(attic.id));
  EXPECT_TRUE(waitForFrames(attic.receiver, "receiver STOP"));
  EXPECT_EQ(rowOf(attic.id), nullptr);
  EXPECT_NE(castIcon(), castingIcon());
}

TEST_F(CastFrontEndTest, stopAllStopsEveryDeviceFromThePopover) {
  beamwright::testing::AvahiTestPublisher publisher;
  PublishedReceiver one(publisher, "One");
  PublishedReceiver two(publisher, "Two");
  player = env.makePlayer();
  panel = env.makePanel(*player);
  ASSERT_TRUE(waitUntil([&] { return listed(one.id) && listed(two.id); }));
  panel->hotkeyTriggered(0);
  panel->showCastMenu();
  rowOf(one.id)->checkbox()->click();
  rowOf(two.id)->checkbox()->click();
  ASSERT_TRUE(waitForFrames(one.receiver, "media LOAD"));
  ASSERT_TRUE(waitForFrames(two.receiver, "media LOAD"));
  // The wait checks the manager's count and not just the LOAD frames, so Stop all has two
  // registered casts to stop.
  ASSERT_TRUE(waitUntil([&] { return env.cast.manager.castingTo().size() == 2; }));

  panel->castPopoverViewController()->stopAllButton()->click();
  ASSERT_TRUE(waitUntil([&] { return env.cast.manager.castingTo().empty(); }));
  for (const auto* device : {&one, &two}) {
    EXPECT_TRUE(waitForFrames(device->receiver, "receiver STOP"));
    EXPECT_TRUE(waitUntil([&] { return testing::connectionClosed(device->receiver); }));
  }
  // Once no cast is left, the Stop all button hides again.
  EXPECT_FALSE(panel->castPopoverViewController()->stopAllButton()->isVisible());
}

}  // namespace
}  // namespace driftdial
