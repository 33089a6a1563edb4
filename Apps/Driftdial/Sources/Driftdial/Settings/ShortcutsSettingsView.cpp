#include "Driftdial/Settings/ShortcutsSettingsView.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/Settings/SettingsPaneLayout.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "WrenlightCore/HotkeySettingsKeys.hpp"

namespace driftdial {

namespace {

const QString kHotkeyChannels = QString(wrenlight::HotkeySettingsKeys::hotkeyChannels);
// A picker has room for this many characters at least; it takes the width the pane gives it.
constexpr int kPickerLeastCharacters = 24;

// "None", then a section per country: a header row that cannot be picked and its channels.
QStandardItemModel* makeChannelModel(const std::vector<Country>& countries, QObject* parent) {
  auto* model = new QStandardItemModel(parent);
  auto* none = new QStandardItem(Strings::localized("settings_shortcut_none"));
  none->setData(QString(), Qt::UserRole);
  model->appendRow(none);
  for (const Country& country : countries) {
    auto* header = new QStandardItem(QString::fromStdString(country.broadcaster));
    header->setFlags(Qt::NoItemFlags);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    model->appendRow(header);
    for (const Channel& channel : country.channels) {
      auto* row = new QStandardItem(QString::fromStdString(country.flag + " " + channel.name));
      row->setData(QString::fromStdString(channel.id), Qt::UserRole);
      model->appendRow(row);
    }
  }
  return model;
}

int rowOf(const QComboBox& picker, const QString& channelId) {
  for (int row = 0; row < picker.count(); ++row) {
    const QVariant id = picker.itemData(row);
    if (id.isValid() && id.toString() == channelId) return row;
  }
  return -1;
}

}  // namespace

ShortcutsSettingsView::ShortcutsSettingsView(platform::UserDefaults& defaults, std::vector<Country> countries,
                                             QWidget* parent)
    : QWidget(parent), defaults_(defaults), countries_(std::move(countries)) {
  assignments_ = defaults_.stringArray(kHotkeyChannels).value_or(QStringList());
  while (assignments_.size() < kSlotCount) assignments_.append(QString());

  QVBoxLayout* column = SettingsPaneLayout::makeColumn(*this);
  QFormLayout* form = SettingsPaneLayout::addGroup(*column, new QGroupBox(this));
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  QStandardItemModel* model = makeChannelModel(countries_, this);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    auto* picker = new QComboBox(this);
    picker->setModel(model);
    picker->setMaxVisibleItems(20);
    // The row takes the form's width: sized from its rows, each picker would
    // measure all of them, their colour flags decoded by the font every time,
    // which held the settings window's opening for seconds.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(kPickerLeastCharacters);
    // A stored id that matches no row shows no row and stays stored.
    picker->setCurrentIndex(rowOf(*picker, assignments_[slot]));
    connect(picker, &QComboBox::activated, this,
            [this, slot, picker](int row) { assign(slot, picker->itemData(row).toString()); });
    pickers_[std::size_t(slot)] = picker;
    form->addRow(SettingsPaneLayout::makeLabel(Strings::format("⌃⌥%lld", {QString::number(slot + 1)})), picker);
  }
}

void ShortcutsSettingsView::assign(int slot, const QString& channelId) {
  while (assignments_.size() <= slot) assignments_.append(QString());
  assignments_[slot] = channelId;
  defaults_.setStringArray(kHotkeyChannels, assignments_);
}

}  // namespace driftdial
