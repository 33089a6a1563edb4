/*
 * Provides the shared cast manager as one that finds no device: the first discovery call only
 * reports a change, nothing is ever cast, and each popover is a panel 320 pixels wide with one
 * centred localized line.
 */
#include "Driftdial/Cast/NoDeviceChromecastManager.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "Driftdial/App/Strings.hpp"

namespace driftdial {

ChromecastManager& ChromecastManager::shared() {
  static auto* manager = new NoDeviceChromecastManager;
  return *manager;
}

// The flag makes every later call return at once, so onChange fires at most once per manager.
void NoDeviceChromecastManager::startDiscoveryIfNeeded() {
  if (discoveryStarted) return;
  discoveryStarted = true;
  // Discovery "found" its empty device list.
  if (onChange) onChange();
}

std::unique_ptr<CastPopoverViewController> NoDeviceChromecastManager::makePopover(QWidget* parent) {
  return std::make_unique<NoDeviceCastPopover>(parent);
}

NoDeviceCastPopover::NoDeviceCastPopover(QWidget* parent)
    : CastPopoverViewController(parent), label_(new QLabel(Strings::localized("cast_no_devices"), this)) {
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(label_);
  setFixedWidth(320);
}

}  // namespace driftdial
