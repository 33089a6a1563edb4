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
// that reports every movement while dragged. Its actions go to the popover
// that made it (held weakly) and do nothing once it is gone. Main thread.
class CastDeviceRow final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int height = 26;

  CastDeviceRow(const beamwright::CastDeviceDescriptor& device, CastPopoverViewController* controller);

  const std::string& deviceKey() const { return deviceKey_; }
  QCheckBox* checkbox() const { return checkbox_; }
  QLabel* label() const { return label_; }
  QSlider* slider() const { return slider_; }

  // The slider's value as a volume (0…1); setting it reports nothing.
  float volume() const;
  void setVolume(float volume);
  double sliderOpacity() const;
  void setSliderOpacity(double opacity);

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
};

}  // namespace driftdial
