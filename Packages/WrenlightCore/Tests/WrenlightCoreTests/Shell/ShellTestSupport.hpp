#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStringList>

namespace wrenlight::testing {

// The widgets application the shell needs (GoogleTest owns main()): on the
// sandbox's X display, else offscreen. nullptr when a plain QCoreApplication
// already exists in this process.
inline QApplication* ensureWidgetApplication() {
  if (auto* existing = QCoreApplication::instance()) return qobject_cast<QApplication*>(existing);
  static int argc = 1;
  static char name[] = "wrenlight-tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return new QApplication(argc, argv);
}

// One line per item of the menu itself: "---" for a separator, "* " before a
// checked item, " >" after an item with a submenu.
inline QStringList describe(const QMenu& menu) {
  QStringList lines;
  for (const QAction* item : menu.actions()) {
    if (item->isSeparator()) {
      lines << QStringLiteral("---");
      continue;
    }
    QString line = item->text();
    if (item->isChecked()) line.prepend(QStringLiteral("* "));
    if (item->menu()) line += QStringLiteral(" >");
    lines << line;
  }
  return lines;
}

// The first item of the menu whose text starts with `prefix`.
inline QAction* findItem(const QMenu& menu, const QString& prefix) {
  for (QAction* item : menu.actions()) {
    if (!item->isSeparator() && item->text().startsWith(prefix)) return item;
  }
  return nullptr;
}

inline QMenu* findSubmenu(const QMenu& menu, const QString& prefix) {
  QAction* item = findItem(menu, prefix);
  return item ? item->menu() : nullptr;
}

}  // namespace wrenlight::testing
