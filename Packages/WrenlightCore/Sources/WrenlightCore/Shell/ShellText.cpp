#include "WrenlightCore/Shell/ShellText.hpp"

#include <QCoreApplication>

namespace wrenlight {

QString localized(const char* key) { return QCoreApplication::translate("Localizable", key); }

QString localizedFormat(const char* key, const QString& argument) {
  QString text = localized(key);
  // QString::arg, not printf: a translation cannot make the argument a format.
  if (text.contains(QStringLiteral("%1"))) return text.arg(argument);
  const auto at = text.indexOf(QStringLiteral("%@"));
  if (at >= 0) text.replace(at, 2, argument);
  return text;
}

}  // namespace wrenlight
