/*
 * Stores one slot per command, plus single handlers for position, skip-by, volume, raise and quit,
 * and dispatches calls to them. Changes to enabled, withheld, skip interval, raise and quit emit
 * commandsChanged, which makes MprisService republish its properties; setHandler emits nothing,
 * since whether a command is offered depends only on its flags. instance() and shared() return the
 * same never-freed object, and shared() also triggers publishing.
 */
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"

#include "Platform/NowPlaying/MprisService.hpp"

namespace platform {

RemoteCommandCenter::RemoteCommandCenter(QObject* parent) : QObject(parent) {}

RemoteCommandCenter& RemoteCommandCenter::instance() {
  static auto* center = new RemoteCommandCenter();
  return *center;
}

RemoteCommandCenter& RemoteCommandCenter::shared() {
  RemoteCommandCenter& center = instance();
  MprisService::publishShared();
  return center;
}

void RemoteCommandCenter::setEnabled(Command command, bool enabled) {
  // An unchanged value emits nothing, so repeated calls cause no extra D-Bus traffic.
  if (slot(command).enabled == enabled) return;
  slot(command).enabled = enabled;
  emit commandsChanged();
}

void RemoteCommandCenter::setWithheld(Command command, bool withheld) {
  if (slot(command).withheld == withheld) return;
  slot(command).withheld = withheld;
  emit commandsChanged();
}

void RemoteCommandCenter::setHandler(Command command, Handler handler) { slot(command).handler = std::move(handler); }

void RemoteCommandCenter::setPreferredSkipInterval(double seconds) {
  if (seconds == skipInterval_) return;
  skipInterval_ = seconds;
  emit commandsChanged();
}

RemoteCommandCenter::CommandStatus RemoteCommandCenter::send(Command command) {
  const Slot& s = slot(command);
  // A disabled command returns NoHandler even when a handler is installed.
  if (!s.enabled || !s.handler) return CommandStatus::NoHandler;
  // Copy: a handler may replace itself while running.
  Handler handler = s.handler;
  return handler();
}

RemoteCommandCenter::CommandStatus RemoteCommandCenter::changePlaybackPosition(double seconds) {
  if (!positionHandler_) return CommandStatus::NoHandler;
  // The handler is copied for the same reason as in send.
  PositionHandler handler = positionHandler_;
  return handler(seconds);
}

RemoteCommandCenter::CommandStatus RemoteCommandCenter::skipBy(double seconds) {
  if (!skipByHandler_) return CommandStatus::NoHandler;
  SkipByHandler handler = skipByHandler_;
  return handler(seconds);
}

RemoteCommandCenter::CommandStatus RemoteCommandCenter::changeVolume(double volume) {
  if (!volumeHandler_) return CommandStatus::NoHandler;
  VolumeHandler handler = volumeHandler_;
  handler(volume);
  // The volume handler returns nothing, so any installed handler counts as Success.
  return CommandStatus::Success;
}

void RemoteCommandCenter::setRaiseHandler(std::function<void()> handler) {
  raise_ = std::move(handler);
  // This emits without comparing, because canRaise changes with whether the handler is empty.
  emit commandsChanged();
}

void RemoteCommandCenter::setQuitHandler(std::function<void()> handler) {
  quit_ = std::move(handler);
  emit commandsChanged();
}

void RemoteCommandCenter::raise() {
  // Without a handler, the request is silently ignored.
  if (raise_) raise_();
}

void RemoteCommandCenter::quit() {
  if (quit_) quit_();
}

}  // namespace platform
