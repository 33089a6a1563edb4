#pragma once

#include <vector>

#include "Platform/UserNotifications/UserNotificationCenter.hpp"

namespace platform::testing {

// RecordingNotificationCenter: a UserNotificationCenter fake that keeps every
// request and answers at once with `delivers`.
class RecordingNotificationCenter final : public UserNotificationCenter {
 public:
  bool delivers = true;
  std::vector<NotificationRequest> requests;
  int authorizationRequests = 0;

  void requestAuthorization(Completion completion) override {
    ++authorizationRequests;
    if (completion) completion(delivers);
  }
  void add(const NotificationRequest& request, Completion completion = {}) override {
    requests.push_back(request);
    if (completion) completion(delivers);
  }
};

}  // namespace platform::testing
