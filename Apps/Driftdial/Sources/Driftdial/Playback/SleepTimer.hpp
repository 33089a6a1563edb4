#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "DriftdialCore/Playback/SleepTimerLogic.hpp"

namespace driftdial {

// Stops the radio after a chosen number of minutes: counts down once a second,
// fades the player's volume linearly to silence over the last 30 seconds, then
// calls onSleep (the owner pauses playback) and puts the volume back to what it
// was when the countdown started. The countdown itself is SleepTimerLogic.
//
// Main thread only. The player is held weakly: once it is destroyed, fading and
// restoring do nothing while the countdown and onSleep go on. onSleep must
// capture its owner weakly.
class SleepTimer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFadeDuration = 30;

  // What drives tick(): a 1 s repeating timer in the application, by hand in tests.
  class TickSource {
   public:
    virtual ~TickSource() = default;
    virtual void start(std::function<void()> onTick) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
  };

  // The faded media player, reached through its volume; `owner` going away empties it.
  struct PlayerVolume {
    QPointer<QObject> owner;
    std::function<float()> volume;
    std::function<void(float)> setVolume;
  };

  explicit SleepTimer(std::unique_ptr<TickSource> ticks = nullptr, QObject* parent = nullptr);
  ~SleepTimer() override;

  // Created on first use with a QTimer tick source, never destroyed.
  static SleepTimer& shared();

  std::function<void()> onSleep;

  // Set just before each start to the audio player's current media player.
  void setPlayer(PlayerVolume player) { player_ = std::move(player); }
  // For any QObject player with volume() and setVolume(number).
  template <class Player>
  void setPlayer(Player* player) {
    QPointer<Player> weak(player);
    setPlayer(PlayerVolume{player, [weak] { return weak ? static_cast<float>(weak->volume()) : 1.0f; },
                           [weak](float v) {
                             if (weak) weak->setVolume(v);
                           }});
  }

  // Cancels a running countdown (restoring the volume), then counts from minutes × 60.
  void start(int minutes);
  // Stops counting, puts the volume back, remaining time 0.
  void cancel();

  std::int64_t remainingSeconds() const { return logic_.remainingSeconds(); }
  bool isActive() const { return ticks_->isRunning() && logic_.remainingSeconds() > 0; }
  QString displayString() const { return QString::fromStdString(logic_.displayString()); }

 private:
  void tick();
  void finish();
  bool hasPlayer() const { return player_.owner && player_.setVolume; }
  void setPlayerVolume(float volume);

  std::unique_ptr<TickSource> ticks_;
  PlayerVolume player_;
  SleepTimerLogic logic_{kFadeDuration};
  float originalVolume_ = 1.0f;
};

}  // namespace driftdial
