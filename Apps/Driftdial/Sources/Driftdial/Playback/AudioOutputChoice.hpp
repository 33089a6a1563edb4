#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/MediaPlayer/AudioOutputDevices.hpp"
#include "Platform/MediaPlayer/MediaPlayer.hpp"

namespace platform {
class UserDefaults;
}

namespace driftdial {

// The sound output the player plays to: the listener's stored choice (a
// GStreamer sink description from the output menu) or the system default.
// A chosen output that goes away (a headset unplugged) is left for the rest of
// the session: players are made for the default, the menu ticks it, and the
// console says once which output was lost, by the name the menu gave it. The stored choice stays, so the
// output is used again at the next start if it is there then; within the
// session it is never chosen again behind the listener's back.
//
// Main thread only. Borrows the defaults, which must outlive it; the players
// it makes call back into it, so it must outlive them (the shared one lives on).
class AudioOutputChoice {
 public:
  explicit AudioOutputChoice(platform::UserDefaults& defaults);

  // Over the shared defaults; made on first use, never destroyed.
  static AudioOutputChoice& shared();

  // The sink to play to now: "" means the system default.
  QString current() const;
  // The listener's pick from the menu ("" = the system default) and the name
  // the menu showed for it, stored.
  void choose(const QString& sink, const QString& name);
  // The output menu's tick: where the sound plays. That is the choice while
  // the sound plays where it says, and otherwise the listed output the sound
  // server plays to (`playingOn`, as MediaPlayer::playingOn() tells it; the
  // server's default output ticks "System default"): a mixer, or the server's
  // restore of a stream's last output, may have put it there. Nothing playing
  // (or on an output the menu does not list): the choice. `outputs` are the
  // ones the menu lists, from its one look at the sound server.
  QString ticked(const std::string& playingOn, const std::vector<platform::AudioOutputDevice>& outputs) const;
  // `sink` went away; the current choice falls back to the default if it was that one.
  void outputLost(const QString& sink);

  // A media player made by `make` for the current sink, reporting a lost output here.
  std::unique_ptr<platform::MediaPlayer> makePlayer(
      const std::function<std::unique_ptr<platform::MediaPlayer>(const QString& sink)>& make);

 private:
  platform::UserDefaults& defaults_;
  QString lost_;  // the stored choice, once it went away in this session
};

}  // namespace driftdial
