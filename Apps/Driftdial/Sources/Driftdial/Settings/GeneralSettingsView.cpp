/*
 * Builds the General pane: its controls are created in the initializer list, filled and wired to
 * the defaults, then placed in three form groups. Each control writes its key on user input alone
 * (activated or clicked), and followDefaults redraws the buffer size and the two defaults-bound
 * switches when another writer changes their keys. The launch-at-login switch is the exception: it
 * mirrors the login item, is read on each show and is reverted when a change fails.
 */
#include "Driftdial/Settings/GeneralSettingsView.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/Settings/SettingsKeys.hpp"
#include "Driftdial/Settings/SettingsPaneLayout.hpp"
#include "Platform/LoginItem/LoginItem.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {

GeneralSettingsView::GeneralSettingsView(platform::UserDefaults& defaults, platform::LoginItem& loginItem,
                                         QString homeCountry, std::vector<Country> countries,
                                         std::function<void()> checkForUpdates, QWidget* parent)
    : QWidget(parent),
      defaults_(defaults),
      loginItem_(loginItem),
      countries_(std::move(countries)),
      checkForUpdates_(std::move(checkForUpdates)),
      homeCountry_(new QComboBox(this)),
      bufferSize_(new QComboBox(this)),
      launchAtLogin_(new QCheckBox(this)),
      notifications_(new QCheckBox(this)),
      resumeLast_(new QCheckBox(this)),
      checkUpdates_(new QPushButton(this)) {
  QVBoxLayout* column = SettingsPaneLayout::makeColumn(*this);

  for (const Country& country : countries_) {
    // Each row shows flag and broadcaster but carries the country code as its data, and that code
    // is what gets stored.
    homeCountry_->addItem(QString::fromStdString(country.flag + " " + country.broadcaster),
                          QString::fromStdString(country.code));
  }
  // A stored code that matches no row shows no row and stays stored.
  homeCountry_->setCurrentIndex(homeCountry_->findData(homeCountry));
  // activated fires only on a user's choice, so the index set above writes nothing back.
  connect(homeCountry_, &QComboBox::activated, this, [this](int index) {
    defaults_.setString(SettingsKeys::homeCountry, homeCountry_->itemData(index).toString());
  });

  for (const BufferChoice& choice : kBufferChoices)
    bufferSize_->addItem(Strings::localized(choice.key), choice.minutes);
  // Called after the rows exist, since it selects a row by its minutes data.
  showBufferSize();
  connect(bufferSize_, &QComboBox::activated, this, [this](int index) {
    defaults_.setInteger(SettingsKeys::bufferSizeMinutes, bufferSize_->itemData(index).toInt());
  });

  // clicked, not toggled: putting a switch back from code is no new request.
  connect(launchAtLogin_, &QCheckBox::clicked, this, &GeneralSettingsView::launchAtLoginClicked);
  notifications_->setChecked(defaults_.boolean(SettingsKeys::notificationsEnabled));
  connect(notifications_, &QCheckBox::clicked, this,
          [this](bool on) { defaults_.setBool(SettingsKeys::notificationsEnabled, on); });
  resumeLast_->setChecked(defaults_.boolean(SettingsKeys::resumeLastChannel));
  connect(resumeLast_, &QCheckBox::clicked, this,
          [this](bool on) { defaults_.setBool(SettingsKeys::resumeLastChannel, on); });

  checkUpdates_->setText(Strings::localized("settings_check_updates"));
  connect(checkUpdates_, &QPushButton::clicked, this, [this] {
    if (checkForUpdates_) checkForUpdates_();
  });

  QFormLayout* listening = SettingsPaneLayout::addGroup(*column, new QGroupBox(this));
  listening->addRow(SettingsPaneLayout::makeLabel(Strings::localized("settings_home_country")), homeCountry_);
  listening->addRow(SettingsPaneLayout::makeLabel(Strings::localized("settings_buffer_size")), bufferSize_);
  QFormLayout* behaviour = SettingsPaneLayout::addGroup(*column, new QGroupBox(this));
  behaviour->addRow(SettingsPaneLayout::makeLabel(Strings::localized("settings_launch_at_login")), launchAtLogin_);
  behaviour->addRow(SettingsPaneLayout::makeLabel(Strings::localized("settings_notifications")), notifications_);
  behaviour->addRow(SettingsPaneLayout::makeLabel(Strings::localized("settings_resume_last")), resumeLast_);
  QFormLayout* updates = SettingsPaneLayout::addGroup(*column, new QGroupBox(this));
  updates->addRow(SettingsPaneLayout::makeLabel(Strings::localized("settings_updates_label")), checkUpdates_);
  SettingsPaneLayout::alignLabelColumns({listening, behaviour, updates});

  connect(&defaults_, &platform::UserDefaults::valueChanged, this, &GeneralSettingsView::followDefaults);
}

// Home country and launch at login are not followed here: the first is read only at construction,
// the second on each show.
void GeneralSettingsView::followDefaults(const QString& key) {
  if (key == SettingsKeys::bufferSizeMinutes) {
    showBufferSize();
  } else if (key == SettingsKeys::notificationsEnabled) {
    notifications_->setChecked(defaults_.boolean(key));
  } else if (key == SettingsKeys::resumeLastChannel) {
    resumeLast_->setChecked(defaults_.boolean(key));
  }
}

void GeneralSettingsView::showBufferSize() {
  // A missing key falls back to 15 minutes; a stored value with no row, such as 45, gives findData
  // -1, so no row is selected and the value stays stored.
  const int minutes = defaults_.contains(SettingsKeys::bufferSizeMinutes)
                          ? int(defaults_.integer(SettingsKeys::bufferSizeMinutes))
                          : kDefaultBufferMinutes;
  bufferSize_->setCurrentIndex(bufferSize_->findData(minutes));
}

void GeneralSettingsView::showEvent(QShowEvent* event) {
  // Read from the login item on every show rather than kept, so the switch matches its status at
  // that moment.
  launchAtLogin_->setChecked(loginItem_.status() == platform::LoginItem::Status::enabled);
  QWidget::showEvent(event);
}

void GeneralSettingsView::launchAtLoginClicked(bool on) {
  const bool done = on ? loginItem_.registerItem() : loginItem_.unregisterItem();
  // On failure the switch goes back: ticking it calls registerItem, and a false answer unticks it;
  // setChecked emits no clicked, so this starts no new request.
  if (!done) launchAtLogin_->setChecked(!on);
}

}  // namespace driftdial
