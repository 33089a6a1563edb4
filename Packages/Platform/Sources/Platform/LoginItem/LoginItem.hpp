#pragma once

namespace platform {

// Whether the application starts when the user logs in. register and
// unregister report success; a failure leaves the previous state in place.
// Main thread only.
class LoginItem {
 public:
  enum class Status {
    notRegistered,  // nothing starts the application at login
    enabled,        // the application starts at login
    notFound,       // the item cannot exist (for example an unusable application id)
  };

  virtual ~LoginItem() = default;

  virtual Status status() const = 0;
  // `register` is a keyword in C++.
  virtual bool registerItem() = 0;
  // True when nothing starts the application at login afterwards.
  virtual bool unregisterItem() = 0;
};

}  // namespace platform
