#pragma once

#include "Driftdial/Cast/CastPopoverViewController.hpp"
#include "Driftdial/Cast/ChromecastManager.hpp"

class QLabel;

namespace driftdial {

// The stand-in cast front end: discovery "starts" and finds nothing, nothing
// is ever cast, and the popover says that no device was found. Main thread.
class NoDeviceChromecastManager final : public ChromecastManager {
 public:
  const std::set<std::string>& castingTo() const override { return castingTo_; }
  void startDiscoveryIfNeeded() override;
  std::unique_ptr<CastPopoverViewController> makePopover(QWidget* parent) override;

 private:
  std::set<std::string> castingTo_;
};

// Its popover: a single line saying that no device was found.
class NoDeviceCastPopover final : public CastPopoverViewController {
 public:
  explicit NoDeviceCastPopover(QWidget* parent = nullptr);
  // Nothing to re-synchronise: there are never any devices.
  void rebuild() override {}

 private:
  QLabel* label_;
};

}  // namespace driftdial
