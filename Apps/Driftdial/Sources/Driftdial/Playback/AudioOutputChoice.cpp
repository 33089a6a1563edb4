/*
 * Keeps the listener's sound-output pick in the user defaults and answers which sink a new player
 * should use. When a player reports its output gone, `lost_` hides that sink from `current()` for
 * the rest of the session while the stored pick stays. `makePlayer` hooks each player's
 * lost-output report to `outputLost`, so later players get the default.
 */
#include "Driftdial/Playback/AudioOutputChoice.hpp"

#include <algorithm>

#include "Driftdial/Playback/PlayerDefaultsKeys.hpp"
#include "Driftdial/Support/AppLogging.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {

AudioOutputChoice::AudioOutputChoice(platform::UserDefaults& defaults) : defaults_(defaults) {}

AudioOutputChoice& AudioOutputChoice::shared() {
  static auto* choice = new AudioOutputChoice(platform::UserDefaults::shared());
  return *choice;
}

QString AudioOutputChoice::current() const {
  const QString stored = defaults_.string(PlayerDefaultsKeys::audioOutputSink).value_or(QString());
  // Only the lost sink is hidden. A different stored pick never matches `lost_`, because `choose`
  // clears it.
  return stored == lost_ ? QString() : stored;
}

void AudioOutputChoice::choose(const QString& sink, const QString& name) {
  // Any new pick, even the lost sink itself, makes it usable again.
  lost_.clear();
  if (sink.isEmpty()) {
    defaults_.remove(PlayerDefaultsKeys::audioOutputSink);
    defaults_.remove(PlayerDefaultsKeys::audioOutputName);
  } else {
    defaults_.setString(PlayerDefaultsKeys::audioOutputSink, sink);
    defaults_.setString(PlayerDefaultsKeys::audioOutputName, name);
  }
}

QString AudioOutputChoice::ticked(const std::string& playingOn,
                                  const std::vector<platform::AudioOutputDevice>& outputs) const {
  const QString chosen = current();
  // For example, a stored "A" with nothing playing, or with the sound playing on "A", ticks "A"
  // without looking at the list.
  if (playingOn.empty() || chosen.toStdString() == playingOn) return chosen;
  const auto listed = std::find_if(outputs.begin(), outputs.end(), [&](const platform::AudioOutputDevice& output) {
    return output.sinkDescription == playingOn;
  });
  if (listed == outputs.end()) return chosen;  // an output the menu does not offer
  // The server's default output maps to "", the entry the menu ticks as "System default".
  return listed->isDefault ? QString() : QString::fromStdString(playingOn);
}

void AudioOutputChoice::outputLost(const QString& sink) {
  // A player made before the listener picked another output reports too late to matter.
  if (sink.isEmpty() || sink != current()) return;
  // `current()` now answers "", so the next `makePlayer` targets the default.
  lost_ = sink;
  // A choice stored before names were kept is named by its sink.
  const QString name = defaults_.string(PlayerDefaultsKeys::audioOutputName).value_or(QString());
  qCWarning(lcPlayback).noquote()
      << QStringLiteral("sound output %1 is gone: playing on the system default").arg(name.isEmpty() ? sink : name);
}

std::unique_ptr<platform::MediaPlayer> AudioOutputChoice::makePlayer(
    const std::function<std::unique_ptr<platform::MediaPlayer>(const QString& sink)>& make) {
  // `make` must return a player: the result is dereferenced without a check.
  auto player = make(current());
  player->onOutputLost = [this](const std::string& sink) { outputLost(QString::fromStdString(sink)); };
  return player;
}

}  // namespace driftdial
