#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

class QWidget;

namespace driftdial {

class CastPopoverViewController;

// What the panel uses of the cast front end: the devices being cast to, a
// change callback, the one start of device discovery per run and the popover
// content. shared() is the stand-in that finds no devices until the cast
// front end takes its place.
//
// Main thread only. onChange is set once by the panel and must capture it
// weakly; it is called after every change of devices, casts or volumes.
class ChromecastManager {
 public:
  virtual ~ChromecastManager() = default;

  static ChromecastManager& shared();

  std::function<void()> onChange;

  // Set by the first caller of startDiscoveryIfNeeded(); cleared when the start fails.
  bool discoveryStarted = false;

  // Device keys (the device id's raw string) with a cast running.
  virtual const std::set<std::string>& castingTo() const = 0;

  // Starts discovery once per run: does nothing while discoveryStarted is set.
  virtual void startDiscoveryIfNeeded() = 0;

  // A new popover content listing this manager's devices.
  virtual std::unique_ptr<CastPopoverViewController> makePopover(QWidget* parent) = 0;
};

}  // namespace driftdial
