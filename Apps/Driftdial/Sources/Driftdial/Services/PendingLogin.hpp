#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace driftdial {

// PendingLogin: a browser login this process started and whose callback it
// still waits for. A callback is taken at most once and only within the
// lifetime; where the service echoes a state value, only with that value.
// Anything else is not ours (a web page can send the browser to a driftdial://
// URL at will) and must be ignored. Main thread only.
class PendingLogin {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::minutes lifetime{15};

  explicit PendingLogin(Clock now = &std::chrono::steady_clock::now);

  // Starts a login, replacing one still pending; answers its fresh state value
  // (128 random bits, URL-safe, no padding).
  QString begin();
  // For a service without a state value: true once per begin(), within the lifetime.
  bool take();
  // For a service that echoes the state: as take(), and only with the matching
  // value; a wrong or missing one leaves the login pending.
  bool take(const std::optional<QString>& state);

  bool isPending() const;

 private:
  Clock now_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  QString state_;
};

}  // namespace driftdial
