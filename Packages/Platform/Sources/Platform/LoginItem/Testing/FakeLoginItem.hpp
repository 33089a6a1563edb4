#pragma once

#include "Platform/LoginItem/LoginItem.hpp"

namespace platform::testing {

// A login item held in memory; `refuses` makes register and unregister fail.
class FakeLoginItem : public LoginItem {
 public:
  Status status() const override { return enabled ? Status::enabled : Status::notRegistered; }
  bool registerItem() override {
    ++registerCalls;
    if (refuses) return false;
    enabled = true;
    return true;
  }
  bool unregisterItem() override {
    ++unregisterCalls;
    if (refuses) return false;
    enabled = false;
    return true;
  }

  bool enabled = false;
  bool refuses = false;
  int registerCalls = 0;
  int unregisterCalls = 0;
};

}  // namespace platform::testing
