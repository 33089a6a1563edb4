#include "Driftdial/Settings/SettingsPaneLayout.hpp"

#include <algorithm>

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace driftdial::SettingsPaneLayout {

QVBoxLayout* makeColumn(QWidget& pane) {
  pane.setFixedSize(kPaneWidth, kPaneHeight);
  auto* column = new QVBoxLayout(&pane);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(12);
  column->setAlignment(Qt::AlignTop);
  return column;
}

QFormLayout* addGroup(QVBoxLayout& column, QGroupBox* box) {
  auto* form = new QFormLayout(box);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
  form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  form->setRowWrapPolicy(QFormLayout::DontWrapRows);
  form->setHorizontalSpacing(12);
  form->setVerticalSpacing(10);
  column.addWidget(box);
  return form;
}

void alignLabelColumns(std::initializer_list<QFormLayout*> forms) {
  int widest = 0;
  for (QFormLayout* form : forms) {
    for (int row = 0; row < form->rowCount(); ++row) {
      if (auto* item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget()) {
        widest = std::max(widest, item->widget()->sizeHint().width());
      }
    }
  }
  for (QFormLayout* form : forms) {
    for (int row = 0; row < form->rowCount(); ++row) {
      if (auto* item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget()) {
        item->widget()->setMinimumWidth(widest);
      }
    }
  }
}

QLabel* makeLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

void makeSecondary(QLabel& label) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
  label.setPalette(palette);
}

}  // namespace driftdial::SettingsPaneLayout
