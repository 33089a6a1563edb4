#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Driftdial/Playback/AudioOutputChoice.hpp"
#include "Driftdial/Playback/PlayerDefaultsKeys.hpp"
#include "Platform/MediaPlayer/Testing/FakeMediaPlayer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Services/CapturedOutput.hpp"

namespace {

using driftdial::AudioOutputChoice;
using platform::FakeMediaPlayer;

const QString kHeadset = QStringLiteral("pulsesink device=\"bluez_sink.headset\"");
const QString kSpeakers = QStringLiteral("pulsesink device=\"alsa_output.speakers\"");

// Players made through the choice, with the sink each was made for.
struct Made {
  std::vector<QString> sinks;
  std::vector<FakeMediaPlayer*> players;
  std::unique_ptr<platform::MediaPlayer> make(AudioOutputChoice& choice) {
    return choice.makePlayer([this](const QString& sink) {
      sinks.push_back(sink);
      auto player = std::make_unique<FakeMediaPlayer>();
      players.push_back(player.get());
      return player;
    });
  }
};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The headset goes: later players are made for the default and the menu ticks
// it, the console says so once (by the menu's name for it), and the stored
// choice waits for the next start.
TEST(AudioOutputChoiceTest, aLostOutputLeavesTheSessionOnTheDefaultAndIsSaidOnce) {
  platform::testing::ensureApplication();
  platform::UserDefaults defaults{QString()};
  AudioOutputChoice choice(defaults);
  choice.choose(kHeadset, QStringLiteral("Second"));
  Made made;
  auto first = made.make(choice);
  auto second = made.make(choice);

  driftdial::testing::CapturedOutput output;
  first->onOutputLost(kHeadset.toStdString());
  second->onOutputLost(kHeadset.toStdString());  // a player made before the loss says it too
  const std::string console = output.finish();
  EXPECT_EQ(count(console, "sound output Second is gone"), 1u) << console;
  EXPECT_EQ(count(console, "bluez_sink"), 0u) << console;  // not the GStreamer description

  EXPECT_EQ(choice.current(), QString());
  auto third = made.make(choice);
  EXPECT_EQ(made.sinks, (std::vector{kHeadset, kHeadset, QString()}));
  // Back again, it is not taken up by itself; at the next start it is.
  EXPECT_EQ(defaults.string(driftdial::PlayerDefaultsKeys::audioOutputSink), kHeadset);
  EXPECT_EQ(AudioOutputChoice(defaults).current(), kHeadset);
  // The listener picks it again.
  choice.choose(kHeadset, QStringLiteral("Second"));
  EXPECT_EQ(choice.current(), kHeadset);
}

// A loss reported for an output the listener has left already changes nothing.
TEST(AudioOutputChoiceTest, aLossOfAnOutputNoLongerChosenChangesNothing) {
  platform::testing::ensureApplication();
  platform::UserDefaults defaults{QString()};
  AudioOutputChoice choice(defaults);
  choice.choose(kHeadset, QStringLiteral("Headset"));
  Made made;
  auto onHeadset = made.make(choice);
  for (const QString& picked : {kSpeakers, QString()}) {
    SCOPED_TRACE(picked.toStdString());
    choice.choose(picked, QStringLiteral("Speakers"));
    driftdial::testing::CapturedOutput output;
    onHeadset->onOutputLost(kHeadset.toStdString());
    EXPECT_EQ(count(output.finish(), "is gone"), 0u);
    EXPECT_EQ(choice.current(), picked);
  }
}

}  // namespace
