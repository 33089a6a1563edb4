#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "Driftdial/Playback/AudioOutputChoice.hpp"
#include "Driftdial/Playback/PlayerDefaultsKeys.hpp"
#include "Platform/MediaPlayer/AudioOutputDevices.hpp"
#include "Platform/MediaPlayer/GstMediaPlayer.hpp"
#include "Platform/MediaPlayer/Testing/FakeMediaPlayer.hpp"
#include "Platform/MediaPlayer/Testing/SoundServer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Services/CapturedOutput.hpp"

namespace {

using namespace std::chrono_literals;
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

// The menu ticks where the sound plays: the choice while it plays there (the
// default output for "System default"), else the output the sound server put
// it on. Played through, on a plain sound server and on a desktop's one with
// the restore modules, which keeps the last output a mixer chose for the
// application and moves its streams there, even one rebuilt on the default
// after that output went and came back.
TEST(AudioOutputChoiceTest, theMenuTicksTheOutputTheSoundPlaysOn) {
  using platform::testing::SoundServer;
  platform::testing::ensureApplication();
  if (!SoundServer::canStart()) GTEST_SKIP() << "needs pulseaudio and pactl";
  QTemporaryDir dir;
  const std::string mp3 = dir.filePath(QStringLiteral("tone.mp3")).toStdString();
  ASSERT_TRUE(platform::testing::TestMedia::makeMp3(mp3, 30.0));
  struct Server {
    const char* name;
    QStringList modules;
  };
  const Server servers[] = {
      {"plain", {}},
      {"desktop",
       {QStringLiteral("module-device-restore"), QStringLiteral("module-stream-restore"),
        QStringLiteral("module-card-restore")}},
  };
  const QByteArray savedServer = qgetenv("PULSE_SERVER");
  for (const Server& config : servers) {
    SCOPED_TRACE(config.name);
    SoundServer server(dir.filePath(QString::fromUtf8(config.name)));
    ASSERT_TRUE(server.up());
    for (const QString& module : config.modules) ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), module}));
    // The test's server as the desktop's: the output list and the default output reach it.
    qputenv("PULSE_SERVER", server.address().toUtf8());
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(SoundServer::kSink)}));
    const auto addSecond = [&] {
      return server
          .pactl(
              {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=second")})
          .value_or(QString())
          .trimmed();
    };
    QString module = addSecond();
    const QString second = QString::fromStdString(platform::describeOutput("pulsesink", "second"));
    // Where the sound plays, as the menu should tick it ("" for the default under "System default").
    const auto playsOn = [&]() -> QString {
      const auto inputs =
          server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
      const auto sinks = server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
      const QStringList streams = inputs.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      if (streams.size() != 1) return QStringLiteral("%1 streams").arg(streams.size());
      const QString sinkIndex = streams.front().section(QLatin1Char('\t'), 1, 1);
      for (const QString& line : sinks.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.section(QLatin1Char('\t'), 0, 0) != sinkIndex) continue;
        const QString sink = line.section(QLatin1Char('\t'), 1, 1);
        if (sink == QLatin1String(SoundServer::kSink)) return QString();
        return QString::fromStdString(platform::describeOutput("pulsesink", sink.toStdString()));
      }
      return QStringLiteral("unknown sink");
    };

    platform::UserDefaults defaults{QString()};
    AudioOutputChoice choice(defaults);
    choice.choose(second, QStringLiteral("Second"));
    auto player = choice.makePlayer(
        [](const QString& sink) { return std::make_unique<platform::GstMediaPlayer>(sink.toStdString()); });
    player->replaceCurrentItem(platform::MediaPlayer::Item::stream(mp3));
    player->play();
    QString truth;
    QString tick;
    const auto menuTellsTheTruth = [&](const char* step) {
      const bool told = platform::testing::waitUntil(
          [&] {
            truth = playsOn();
            tick = choice.ticked(player->playingOn(), platform::audioOutputDevices());
            return tick == truth;
          },
          20s);
      EXPECT_TRUE(told) << step << ": ticks \"" << tick.toStdString() << "\", plays on \"" << truth.toStdString()
                        << "\"";
      return truth;
    };
    EXPECT_EQ(menuTellsTheTruth("chosen"), second);
    const auto stream = [&] {
      return server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
          .value_or(QString())
          .section(QLatin1Char('\t'), 0, 0);
    };
    ASSERT_TRUE(server.pactl({QStringLiteral("move-sink-input"), stream(), QString::fromLatin1(SoundServer::kSink)}));
    EXPECT_EQ(menuTellsTheTruth("moved by a mixer"), QString());
    ASSERT_TRUE(server.pactl({QStringLiteral("move-sink-input"), stream(), QStringLiteral("second")}));
    EXPECT_EQ(menuTellsTheTruth("moved back by a mixer"), second);
    ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), module}));
    ASSERT_TRUE(platform::testing::waitUntil([&] { return choice.current().isEmpty(); }, 20s)) << "the loss is said";
    EXPECT_EQ(menuTellsTheTruth("gone"), QString());
    module = addSecond();
    const QString returned = menuTellsTheTruth("back");
    if (config.modules.isEmpty()) {
      EXPECT_EQ(returned, QString()) << "a plain server leaves the play where it is";
    }
    std::printf("[ menu     ] %s sound server: once Second is back the sound plays on %s, the menu ticks %s\n",
                config.name, truth.isEmpty() ? "the default" : "Second", tick.isEmpty() ? "System default" : "Second");
    player.reset();
  }
  if (savedServer.isNull()) {
    qunsetenv("PULSE_SERVER");
  } else {
    qputenv("PULSE_SERVER", savedServer);
  }
}

}  // namespace
