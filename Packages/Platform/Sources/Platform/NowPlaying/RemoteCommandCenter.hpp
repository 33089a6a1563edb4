#pragma once

#include <QObject>

#include <array>
#include <functional>

namespace platform {

// The media-control commands the desktop may send (media keys, sound applets).
// The owner installs one handler per command; MprisService turns D-Bus calls into
// send(). Tests call send() directly. Main thread only; handlers run there and
// must not outlive what they capture (capture the owner weakly).
class RemoteCommandCenter : public QObject {
  Q_OBJECT
 public:
  enum class Command { Play, Pause, TogglePlayPause, SkipForward, SkipBackward, NextTrack, PreviousTrack, Stop };
  static constexpr std::size_t kCommandCount = 8;
  enum class CommandStatus { Success, CommandFailed, NoHandler };
  using Handler = std::function<CommandStatus()>;

  explicit RemoteCommandCenter(QObject* parent = nullptr);

  // Created on first use, never destroyed; published together with NowPlayingCenter::shared().
  static RemoteCommandCenter& shared();

  // Whether send() runs the command's handler.
  void setEnabled(Command command, bool enabled);
  bool isEnabled(Command command) const { return slot(command).enabled; }
  // Whether the desktop is told the command would do something now (MPRIS
  // CanPlay, CanPause, ...): an enabled command unless withheld. A withheld one
  // still reaches its handler, for what a single press cannot do (a double press).
  void setWithheld(Command command, bool withheld);
  bool isOffered(Command command) const { return slot(command).enabled && !slot(command).withheld; }
  void setHandler(Command command, Handler handler);

  // Seconds per skip offered to the desktop.
  void setPreferredSkipInterval(double seconds);
  double preferredSkipInterval() const { return skipInterval_; }

  // Runs the handler of an enabled command; NoHandler when disabled or none is set.
  CommandStatus send(Command command);

  // Jump to a position in the current item (seconds); the handler refuses a
  // position the player cannot seek to with CommandFailed.
  using PositionHandler = std::function<CommandStatus(double seconds)>;
  void setChangePlaybackPositionHandler(PositionHandler handler) { positionHandler_ = std::move(handler); }
  bool canChangePlaybackPosition() const { return static_cast<bool>(positionHandler_); }
  CommandStatus changePlaybackPosition(double seconds);

  // Move by `seconds` from the current position (negative: back); the handler
  // clamps to what can be sought. The skip commands keep their fixed interval.
  using SkipByHandler = std::function<CommandStatus(double seconds)>;
  void setSkipByHandler(SkipByHandler handler) { skipByHandler_ = std::move(handler); }
  bool canSkipBy() const { return static_cast<bool>(skipByHandler_); }
  CommandStatus skipBy(double seconds);

  // The desktop sets the volume (0 to 1, already clamped).
  using VolumeHandler = std::function<void(double volume)>;
  void setVolumeHandler(VolumeHandler handler) { volumeHandler_ = std::move(handler); }
  CommandStatus changeVolume(double volume);

  // The application-level requests of the desktop: show the application's
  // window (Raise) and end it (Quit). Each is offered only while set.
  void setRaiseHandler(std::function<void()> handler);
  void setQuitHandler(std::function<void()> handler);
  bool canRaise() const { return static_cast<bool>(raise_); }
  bool canQuit() const { return static_cast<bool>(quit_); }
  void raise();
  void quit();

 signals:
  // Enabled or offered commands or the skip interval changed.
  void commandsChanged();

 private:
  friend class MprisService;
  static RemoteCommandCenter& instance();

  struct Slot {
    bool enabled = false;
    bool withheld = false;
    Handler handler;
  };
  Slot& slot(Command command) { return slots_[static_cast<std::size_t>(command)]; }
  const Slot& slot(Command command) const { return slots_[static_cast<std::size_t>(command)]; }

  std::array<Slot, kCommandCount> slots_;
  PositionHandler positionHandler_;
  SkipByHandler skipByHandler_;
  VolumeHandler volumeHandler_;
  double skipInterval_ = 15.0;
  std::function<void()> raise_;
  std::function<void()> quit_;
};

}  // namespace platform
