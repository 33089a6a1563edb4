#include "Driftdial/Cast/CastDeviceRow.hpp"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

#include "Driftdial/Cast/CastPopoverViewController.hpp"
#include "Driftdial/Cast/ChromecastManager.hpp"

namespace driftdial {

namespace {

constexpr int kSliderSteps = 1000;
constexpr int kCheckboxWidth = 18;
constexpr int kLabelWidth = 130;

}  // namespace

CastDeviceRow::CastDeviceRow(const beamwright::CastDeviceDescriptor& device, CastPopoverViewController* controller)
    : deviceKey_(device.id.rawValue()),
      controller_(controller),
      checkbox_(new QCheckBox(this)),
      label_(new QLabel(this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      sliderOpacity_(new QGraphicsOpacityEffect(slider_)),
      reasonLabel_(new QLabel(this)) {
  setFixedHeight(height);

  checkbox_->setFixedWidth(kCheckboxWidth);
  connect(checkbox_, &QCheckBox::clicked, this, &CastDeviceRow::toggle);

  QFont font = label_->font();
  font.setPixelSize(13);
  label_->setFont(font);
  label_->setTextFormat(Qt::PlainText);
  label_->setFixedWidth(kLabelWidth);
  const QString name = QString::fromStdString(device.friendlyName);
  label_->setText(QFontMetrics(font).elidedText(name, Qt::ElideRight, kLabelWidth));

  slider_->setRange(0, kSliderSteps);
  slider_->setValue(kSliderSteps / 2);
  slider_->setTracking(true);
  slider_->setAttribute(Qt::WA_MacSmallSize);
  slider_->setGraphicsEffect(sliderOpacity_);
  connect(slider_, &QSlider::valueChanged, this, &CastDeviceRow::volumeChanged);

  QFont small = reasonLabel_->font();
  small.setPixelSize(11);
  reasonLabel_->setFont(small);
  reasonLabel_->setTextFormat(Qt::PlainText);
  reasonLabel_->setForegroundRole(QPalette::PlaceholderText);
  reasonLabel_->setFixedHeight(reasonHeight);
  reasonLabel_->hide();

  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  line->addWidget(checkbox_, 0, Qt::AlignVCenter);
  line->addSpacing(6);
  line->addWidget(label_, 0, Qt::AlignVCenter);
  line->addSpacing(8);
  line->addWidget(slider_, 1, Qt::AlignVCenter);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(line);
  // Under the name, where the listener looks for the device.
  layout->addWidget(reasonLabel_);
  layout->setAlignment(reasonLabel_, Qt::AlignTop);
  reasonLabel_->setContentsMargins(kCheckboxWidth + 6, 0, 0, 0);
}

float CastDeviceRow::volume() const { return static_cast<float>(slider_->value()) / kSliderSteps; }

void CastDeviceRow::setVolume(float volume) {
  const QSignalBlocker quiet(slider_);
  slider_->setValue(static_cast<int>(std::lround(volume * kSliderSteps)));
}

double CastDeviceRow::sliderOpacity() const { return sliderOpacity_->opacity(); }

void CastDeviceRow::setSliderOpacity(double opacity) { sliderOpacity_->setOpacity(opacity); }

QString CastDeviceRow::reason() const { return reasonLabel_->text(); }

void CastDeviceRow::setReason(const QString& reason) {
  if (reason == reasonLabel_->text() && reasonLabel_->isHidden() == reason.isEmpty()) return;
  reasonLabel_->setText(reason);
  reasonLabel_->setVisible(!reason.isEmpty());
  setToolTip(reason);
  setFixedHeight(reason.isEmpty() ? height : height + reasonHeight);
}

void CastDeviceRow::toggle(bool on) {
  if (!controller_) return;
  controller_->toggleCast(deviceKey_, on);
}

void CastDeviceRow::volumeChanged() {
  if (!controller_) return;
  controller_->manager().setVolume(volume(), deviceKey_);
}

}  // namespace driftdial
