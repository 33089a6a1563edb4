#pragma once

namespace platform {

// Whether the application starts when the user logs in. register and
// unregister answer false when they could not do it; status reads the real
// state each time. Main thread.
class LoginItem {
 public:
  enum class Status { NotRegistered, Enabled };

  virtual ~LoginItem() = default;
  virtual Status status() const = 0;
  virtual bool registerItem() = 0;
  virtual bool unregisterItem() = 0;
};

}  // namespace platform
