#pragma once

#include <QString>

#include <functional>

namespace platform {

// What one notification shows. The subtitle is optional (empty = none).
struct NotificationContent {
  QString title;
  QString subtitle;
  QString body;
  bool playsSound = true;

  bool operator==(const NotificationContent&) const = default;
};

// A notification to deliver at once, under the caller's identifier.
struct NotificationRequest {
  QString identifier;
  NotificationContent content;

  bool operator==(const NotificationRequest&) const = default;
};

// UserNotificationCenter: posts desktop notifications. Posting never blocks and
// never throws; a missing notification service makes it fail quietly. The
// completion runs later on the thread that owns the center, never after the
// center is gone; it may be empty.
class UserNotificationCenter {
 public:
  using Completion = std::function<void(bool delivered)>;

  virtual ~UserNotificationCenter() = default;

  // Answers whether notifications can be shown (a notification service is present).
  virtual void requestAuthorization(Completion completion) = 0;

  // Shows the notification at once; completion(true) once the service took it.
  virtual void add(const NotificationRequest& request, Completion completion = {}) = 0;

  // The session's freedesktop notification center, made on first use (main thread).
  static UserNotificationCenter& current();
};

}  // namespace platform
