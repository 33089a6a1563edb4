#pragma once

#include <QPointer>
#include <QWidget>

#include <string>

#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"

class QCheckBox;
class QGraphicsOpacityEffect;
class QLabel;
class QSlider;

namespace driftdial {

class CastPopoverViewController;

// One device of the cast popover: a tick box that casts to the device or stops
// it, the device's name as it was when the row was made, and a volume slider
// that reports every movement while dragged; below them, while a cast ended on
// its own, a short line saying why (also the row's tooltip). Its actions go to
// the popover that made it (held weakly) and do nothing once it is gone. Main
// thread.
class CastDeviceRow final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int height = 26;
  // What the line with the reason adds to the row.
  static constexpr int reasonHeight = 16;

  CastDeviceRow(const beamwright::CastDeviceDescriptor& device, CastPopoverViewController* controller);

  const std::string& deviceKey() const { return deviceKey_; }
  QCheckBox* checkbox() const { return checkbox_; }
  QLabel* label() const { return label_; }
  QSlider* slider() const { return slider_; }
  QLabel* reasonLabel() const { return reasonLabel_; }

  // The slider's value as a volume (0…1); setting it reports nothing.
  float volume() const;
  void setVolume(float volume);
  double sliderOpacity() const;
  void setSliderOpacity(double opacity);
  // Why the last cast ended; empty hides the line.
  QString reason() const;
  void setReason(const QString& reason);

  // The actions of the tick box and of the slider.
  void toggle(bool on);
  void volumeChanged();

 private:
  const std::string deviceKey_;
  QPointer<CastPopoverViewController> controller_;
  QCheckBox* checkbox_;
  QLabel* label_;
  QSlider* slider_;
  QGraphicsOpacityEffect* sliderOpacity_;
  QLabel* reasonLabel_;
};

}  // namespace driftdial
