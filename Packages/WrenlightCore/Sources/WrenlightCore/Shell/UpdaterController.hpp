#pragma once

#include <QUrl>

#include <memory>
#include <optional>

namespace platform {
class Updater;
struct UpdateCheckResult;
}  // namespace platform

namespace wrenlight {

// The update check the shell's menu offers ("check_for_updates"). Main thread.
class UpdaterController {
 public:
  virtual ~UpdaterController() = default;
  // Checks at once and tells the user the outcome.
  virtual void checkForUpdates() = 0;
};

// The standard controller: a platform Updater started at creation (periodic
// checks of the feed, silent unless they find a newer version) whose user
// check shows its outcome in a message box. Without a feed it checks nothing
// and says so. Main thread only.
class StandardUpdaterController final : public UpdaterController {
 public:
  explicit StandardUpdaterController(std::unique_ptr<platform::Updater> updater);
  ~StandardUpdaterController() override;

  // On the shared HTTP client, for the running application's version.
  static std::unique_ptr<StandardUpdaterController> make(std::optional<QUrl> feedURL);

  void checkForUpdates() override;
  platform::Updater& updater() { return *updater_; }

  static QString message(const platform::UpdateCheckResult& result);

 private:
  std::unique_ptr<platform::Updater> updater_;
};

}  // namespace wrenlight
