#pragma once

#include "Platform/Updater/Updater.hpp"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace driftdial {

class EndpointSettings;

// Holds the application's one updater. Creating the holder starts it (periodic
// checks of the feed the bundle settings name, or nothing when none is named;
// a periodic check is shown only when it finds a newer version). The panel and
// the settings pane call checkForUpdates() for a check the user asked for,
// whose outcome is always shown through `present`.
//
// Main thread only; never destroyed once shared() made it.
class AppUpdater {
 public:
  using Presenter = std::function<void(const platform::UpdateCheckResult&)>;

  // Feed from the bundle settings, the shared HTTP client, a message box.
  static AppUpdater& shared();

  explicit AppUpdater(std::unique_ptr<platform::Updater> controller, Presenter present = {});

  platform::Updater& controller() { return *controller_; }

  // Checks at once and presents the outcome; answers it too.
  QCoro::Task<platform::UpdateCheckResult> checkForUpdates();

  // "updateFeedURL" of the bundle settings file; nullopt when the file, the
  // key or a valid http(s) address is missing.
  static std::optional<QUrl> feedURL(const EndpointSettings& settings);
  // The text the user is shown for an outcome.
  static QString message(const platform::UpdateCheckResult& result);

 private:
  std::unique_ptr<platform::Updater> controller_;
  Presenter present_;
};

}  // namespace driftdial
