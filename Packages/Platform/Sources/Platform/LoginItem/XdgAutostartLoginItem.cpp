#include "Platform/LoginItem/XdgAutostartLoginItem.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

namespace platform {
namespace {

QString defaultConfigHome() {
  const QString fromEnv = qEnvironmentVariable("XDG_CONFIG_HOME");
  // The base-directory rules ignore a relative value.
  if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv)) return fromEnv;
  return QDir::homePath() + QStringLiteral("/.config");
}

// A value of type string: backslash and control characters escaped.
QString escapeValue(const QString& value) {
  QString out;
  for (const QChar c : value) {
    switch (c.unicode()) {
      case '\\':
        out += QStringLiteral("\\\\");
        break;
      case '\n':
        out += QStringLiteral("\\n");
        break;
      case '\t':
        out += QStringLiteral("\\t");
        break;
      case '\r':
        out += QStringLiteral("\\r");
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool isFalse(const QString& value) {
  return value.trimmed().compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0;
}
bool isTrue(const QString& value) { return value.trimmed().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0; }

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(Entry entry, QString configHome)
    : entry_(std::move(entry)), configHome_(configHome.isEmpty() ? defaultConfigHome() : std::move(configHome)) {}

XdgAutostartLoginItem& XdgAutostartLoginItem::mainApp() {
  static auto* item = [] {
    QString id = QGuiApplication::desktopFileName();
    if (id.endsWith(QStringLiteral(".desktop"))) id.chop(8);
    if (id.isEmpty()) id = QCoreApplication::applicationName().toLower();
    QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty()) name = QCoreApplication::applicationName();
    return new XdgAutostartLoginItem(Entry{id, name, {QCoreApplication::applicationFilePath()}});
  }();
  return *item;
}

bool XdgAutostartLoginItem::isValidAppId(const QString& appId) {
  if (appId.isEmpty() || appId.startsWith(u'.')) return false;
  for (const QChar c : appId) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                    c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

QString XdgAutostartLoginItem::filePath() const {
  if (!isValidAppId(entry_.appId)) return {};
  return configHome_ + QStringLiteral("/autostart/") + entry_.appId + QStringLiteral(".desktop");
}

QString XdgAutostartLoginItem::quoteExecArgument(const QString& argument) {
  // '%' introduces field codes everywhere in Exec, quoted or not.
  QString text = argument;
  text.replace(u'%', QStringLiteral("%%"));
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=");
  bool needsQuotes = text.isEmpty();
  for (const QChar c : text) needsQuotes = needsQuotes || reserved.contains(c);
  if (!needsQuotes) return text;
  QString quoted = QStringLiteral("\"");
  for (const QChar c : text) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  return quoted + u'"';
}

QString XdgAutostartLoginItem::desktopEntry(const Entry& entry) {
  QStringList exec;
  for (const QString& argument : entry.command) exec.append(quoteExecArgument(argument));
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=%1\n"
             "Exec=%2\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(escapeValue(entry.name), escapeValue(exec.join(u' ')));
}

LoginItem::Status XdgAutostartLoginItem::status() const {
  const QString path = filePath();
  if (path.isEmpty()) return Status::notFound;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Status::notRegistered;
  // Only the main group counts; a later group may repeat the keys.
  bool inMainGroup = false;
  bool sawMainGroup = false;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
    if (line.startsWith(u'[')) {
      inMainGroup = line == QStringLiteral("[Desktop Entry]");
      sawMainGroup = sawMainGroup || inMainGroup;
      continue;
    }
    if (!inMainGroup) continue;
    const auto equals = line.indexOf(u'=');
    if (equals < 0) continue;
    const QString key = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1);
    if (key == QStringLiteral("Hidden") && isTrue(value)) return Status::notRegistered;
    if (key == QStringLiteral("X-GNOME-Autostart-enabled") && isFalse(value)) return Status::notRegistered;
  }
  return sawMainGroup ? Status::enabled : Status::notRegistered;
}

bool XdgAutostartLoginItem::registerItem() {
  const QString path = filePath();
  if (path.isEmpty() || entry_.command.isEmpty()) return false;
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(desktopEntry(entry_).toUtf8());
  return file.commit();
}

bool XdgAutostartLoginItem::unregisterItem() {
  const QString path = filePath();
  if (path.isEmpty()) return false;
  QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return true;
  return QFile::remove(path);
}

}  // namespace platform
