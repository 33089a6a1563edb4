#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "DriftdialCore/Library/Country.hpp"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace platform {
class LoginItem;
class UserDefaults;
}  // namespace platform

namespace driftdial {

// The General pane: home country, rewind buffer size, launch at login, song
// notifications, resume of the last channel and the update check. The defaults-
// bound controls write every change at once and follow changes other code makes
// while the pane exists. Launch at login reads the login item each time the
// pane is shown; a failed register or unregister puts the switch back silently.
// Main thread; borrows the defaults and the login item, which must outlive it.
class GeneralSettingsView : public QWidget {
  Q_OBJECT
 public:
  // The buffer rows: minutes and the key of their text.
  struct BufferChoice {
    int minutes;
    const char* key;
  };
  static constexpr BufferChoice kBufferChoices[] = {{15, "settings_buffer_15min"},
                                                    {30, "settings_buffer_30min"},
                                                    {60, "settings_buffer_1hour"},
                                                    {120, "settings_buffer_2hours"}};
  static constexpr int kDefaultBufferMinutes = 15;

  GeneralSettingsView(platform::UserDefaults& defaults, platform::LoginItem& loginItem, QString homeCountry,
                      std::vector<Country> countries, std::function<void()> checkForUpdates, QWidget* parent = nullptr);

  QComboBox& homeCountryPicker() const { return *homeCountry_; }
  QComboBox& bufferSizePicker() const { return *bufferSize_; }
  QCheckBox& launchAtLoginSwitch() const { return *launchAtLogin_; }
  QCheckBox& notificationsSwitch() const { return *notifications_; }
  QCheckBox& resumeLastChannelSwitch() const { return *resumeLast_; }
  QPushButton& checkForUpdatesButton() const { return *checkUpdates_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void followDefaults(const QString& key);
  void showBufferSize();
  void launchAtLoginClicked(bool on);

  platform::UserDefaults& defaults_;
  platform::LoginItem& loginItem_;
  std::vector<Country> countries_;
  std::function<void()> checkForUpdates_;
  QComboBox* homeCountry_;
  QComboBox* bufferSize_;
  QCheckBox* launchAtLogin_;
  QCheckBox* notifications_;
  QCheckBox* resumeLast_;
  QPushButton* checkUpdates_;
};

}  // namespace driftdial
