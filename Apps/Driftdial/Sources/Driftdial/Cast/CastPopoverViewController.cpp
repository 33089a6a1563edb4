/*
 * Shows the cast devices the manager has discovered, one row each, with a tick that starts or
 * stops a cast, a volume slider, the reason a cast failed, and a button that stops every cast. The
 * view is built on first show (loadViewIfNeeded); each show then runs rebuild(). rebuild() matches
 * the rows to the manager's devices, casting set, volumes and failures, then fixes the widget's
 * height to fit the list. toggleCast() turns a tick into startCast, using the stream from
 * streamProvider, or an untick into stopCast.
 */
#include "Driftdial/Cast/CastPopoverViewController.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QCheckBox>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/Cast/CastDeviceRow.hpp"
#include "Driftdial/Cast/ChromecastManager.hpp"

namespace driftdial {

namespace {

// What the popover adds around the list: the button, its margins and the gaps.
constexpr int kChromeHeight = 60;
// Left and right margin of the rows inside the list.
constexpr int kRowInset = 12;

// Maps each failure to its localized text. The empty string after the switch covers a value
// outside the enumerators.
QString failureText(ChromecastManager::Failure failure) {
  switch (failure) {
    case ChromecastManager::Failure::unreachable:
      return Strings::localized("cast_failed_unreachable");
    case ChromecastManager::Failure::refused:
      return Strings::localized("cast_failed_refused");
    case ChromecastManager::Failure::notStarted:
      return Strings::localized("cast_failed_not_started");
    case ChromecastManager::Failure::ended:
      return Strings::localized("cast_failed_ended");
    case ChromecastManager::Failure::takenOver:
      return Strings::localized("cast_failed_taken_over");
    case ChromecastManager::Failure::launchRefused:
      return Strings::localized("cast_failed_launch_refused");
  }
  return {};
}

}  // namespace

CastPopoverViewController::CastPopoverViewController(ChromecastManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
  // The starting height of 100 holds only until the first rebuild() fixes the size.
  resize(width, 100);
}

// Building before rebuild() matters: rebuild() returns at once while loaded_ is false, so the rows
// are refreshed from the manager's state each time the popover appears.
void CastPopoverViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  loadViewIfNeeded();
  rebuild();
}

void CastPopoverViewController::loadViewIfNeeded() {
  if (!loaded_) loadView();
}

void CastPopoverViewController::loadView() {
  loaded_ = true;

  stackView_ = new QWidget;
  stack_ = new QVBoxLayout(stackView_);
  stack_->setSpacing(6);
  stack_->setContentsMargins(kRowInset, 12, kRowInset, 8);
  // The stretch stays the last item of the stack. New rows are inserted at count() - 1, just above
  // it.
  stack_->addStretch();  // rows sit at the top, each below the last

  scrollView_ = new QScrollArea(this);
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollView_->setWidgetResizable(true);
  scrollView_->setAutoFillBackground(false);
  scrollView_->viewport()->setAutoFillBackground(false);
  stackView_->setAutoFillBackground(false);
  scrollView_->setWidget(stackView_);

  emptyLabel_ = new QLabel(Strings::localized("cast_no_devices"), this);
  emptyLabel_->setTextFormat(Qt::PlainText);
  emptyLabel_->setAlignment(Qt::AlignCenter);
  emptyLabel_->setWordWrap(true);
  // The label is 40 px narrower than the popover, so wrapped text keeps 20 px on each side.
  emptyLabel_->setFixedWidth(width - 40);
  QFont font = emptyLabel_->font();
  font.setPixelSize(12);
  emptyLabel_->setFont(font);
  emptyLabel_->setForegroundRole(QPalette::PlaceholderText);

  stopAllButton_ = new QPushButton(Strings::localized("cast_stop_all"), this);
  connect(stopAllButton_, &QPushButton::clicked, this, &CastPopoverViewController::stopAll);
  // The list keeps its place when the button is hidden.
  QSizePolicy keep = stopAllButton_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  stopAllButton_->setSizePolicy(keep);

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 10);
  layout->setVerticalSpacing(8);
  // The placeholder sits over the list, centred on it.
  layout->addWidget(scrollView_, 0, 0);
  layout->addWidget(emptyLabel_, 0, 0, Qt::AlignCenter);
  layout->addWidget(stopAllButton_, 1, 0, Qt::AlignHCenter);
  layout->setRowStretch(0, 1);
}

// Returns the rows in layout order. The trailing stretch has no widget, so qobject_cast skips it.
std::vector<CastDeviceRow*> CastPopoverViewController::rows() const {
  std::vector<CastDeviceRow*> ordered;
  if (stack_ == nullptr) return ordered;
  for (int i = 0; i < stack_->count(); ++i) {
    if (auto* row = qobject_cast<CastDeviceRow*>(stack_->itemAt(i)->widget())) ordered.push_back(row);
  }
  return ordered;
}

void CastPopoverViewController::rebuild() {
  if (!loaded_) return;
  const auto& devices = manager_.devices();
  const auto& castingTo = manager_.castingTo();
  const auto& volumes = manager_.volumes();
  const auto& failures = manager_.failures();

  // A discovery that cannot run is no empty network: the placeholder says why.
  const auto& discoveryFailure = manager_.discoveryFailure();
  emptyLabel_->setText(
      discoveryFailure ? Strings::localized("cast_discovery_unavailable").arg(QString::fromStdString(*discoveryFailure))
                       : Strings::localized("cast_no_devices"));
  emptyLabel_->setVisible(devices.empty());
  stopAllButton_->setVisible(!castingTo.empty());
  stopAllButton_->setEnabled(!castingTo.empty());

  std::set<std::string> current;
  for (const auto& device : devices) current.insert(device.id.rawValue());
  // Rows of devices the manager no longer lists are taken out of the layout and deleted, and their
  // map entry is erased in the same step.
  for (auto it = rowsByKey_.begin(); it != rowsByKey_.end();) {
    if (current.count(it->first) != 0) {
      ++it;
      continue;
    }
    stack_->removeWidget(it->second);
    delete it->second;
    it = rowsByKey_.erase(it);
  }

  // Only rows created in this pass use this order; existing rows keep their place. The stable sort
  // keeps equal friendly names in the manager's order.
  auto sorted = devices;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return QString::fromStdString(a.friendlyName).localeAwareCompare(QString::fromStdString(b.friendlyName)) < 0;
  });
  for (const auto& device : sorted) {
    const std::string key = device.id.rawValue();
    auto found = rowsByKey_.find(key);
    if (found == rowsByKey_.end()) {
      // New rows go after the existing ones, which keep their place and name.
      found = rowsByKey_.emplace(key, new CastDeviceRow(device, this)).first;
      stack_->insertWidget(stack_->count() - 1, found->second);
      // Shown now, not at the layout's queued show, so the height below counts it.
      found->second->show();
    }
    CastDeviceRow* row = found->second;
    // A row is ticked while its device is casting or still starting, so a start that is connecting
    // does not lose its tick.
    const bool casting = castingTo.count(key) != 0;
    // A start still connecting keeps its tick; the slider waits for the device's volume.
    const bool ticked = casting || manager_.isStarting(key);
    // Read first: disabling a slider releases it.
    const bool dragging = row->slider()->isSliderDown();
    row->checkbox()->setChecked(ticked);
    const auto failure = failures.find(key);
    // A failure reason shows only on an unticked row, so a retried start hides the last failure.
    row->setReason(!ticked && failure != failures.end() ? failureText(failure->second) : QString());
    // Until the device reports its volume, the slider would show a guess.
    row->slider()->setEnabled(casting && volumes.count(key) != 0);
    row->setSliderOpacity(casting ? 1.0 : 0.4);
    if (!dragging) {
      auto volume = volumes.find(key);
      // The slider keeps the user's position while dragged. Otherwise it shows the reported
      // volume, or 0.5 when none is known.
      row->setVolume(volume != volumes.end() ? volume->second : 0.5F);
    }
  }

  // The list's own height plus the button and gaps gives the height, clamped between minimumHeight
  // and maximumHeight. For example, a list of 240 px becomes 240 + 60 = 300 before the clamp.
  const int fitting = stackView_->sizeHint().height();
  preferredContentSize_ = QSize(width, std::clamp(fitting + kChromeHeight, minimumHeight, maximumHeight));
  setFixedSize(preferredContentSize_);
}

// An untick stops the device's cast. A tick starts one only when streamProvider is set, returns a
// stream, and the device is still listed; otherwise nothing is sent.
void CastPopoverViewController::toggleCast(const std::string& deviceKey, bool on) {
  if (!on) {
    manager_.stopCast(deviceKey);
    return;
  }
  if (!streamProvider) return;
  const auto stream = streamProvider();
  if (!stream) return;
  const auto& devices = manager_.devices();
  const auto device = std::find_if(devices.begin(), devices.end(),
                                   [&](const auto& candidate) { return candidate.id.rawValue() == deviceKey; });
  if (device == devices.end()) return;
  manager_.startCast(stream->url, stream->title, stream->isHLS, *device);
}

// The button is shown and enabled only while some device is casting (see rebuild()).
void CastPopoverViewController::stopAll() { manager_.stopAll(); }

}  // namespace driftdial
