#pragma once

#include <QString>

#include <initializer_list>

class QFormLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace driftdial::SettingsPaneLayout {

// Every pane fills the same fixed area, its content aligned to the top.
inline constexpr int kPaneWidth = 540;
inline constexpr int kPaneHeight = 380;

// Fixes the pane's size and gives it a top-aligned column to fill.
QVBoxLayout* makeColumn(QWidget& pane);
// A group of the grouped form style: a box holding a two-column form whose
// labels line up on the right edge of their column.
QFormLayout* addGroup(QVBoxLayout& column, QGroupBox* box);
// Gives the label columns of several groups one width, so their fields line up.
void alignLabelColumns(std::initializer_list<QFormLayout*> forms);
// A row label shown literally (an "&" is no mnemonic).
QLabel* makeLabel(const QString& text, QWidget* parent = nullptr);
// The secondary text style of the desktop (dimmed).
void makeSecondary(QLabel& label);

}  // namespace driftdial::SettingsPaneLayout
