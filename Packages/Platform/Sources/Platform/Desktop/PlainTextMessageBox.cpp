#include "Platform/Desktop/PlainTextMessageBox.hpp"

#include <QLabel>
#include <QMessageBox>

namespace platform {

void setPlainTexts(QMessageBox& box, const QString& text, const QString& informativeText) {
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setInformativeText(informativeText);
  // The box's format reaches only its main label: the informative one is set here too.
  for (QLabel* label : box.findChildren<QLabel*>()) {
    const QString name = label->objectName();
    if (name != QLatin1String("qt_msgbox_label") && name != QLatin1String("qt_msgbox_informativelabel")) continue;
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
  }
}

}  // namespace platform
