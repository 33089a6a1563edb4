#include "Platform/LoginItem/XdgAutostartLoginItem.hpp"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {

// Characters that force quoting of an Exec argument, and those escaped inside quotes.
constexpr QLatin1StringView kReserved{" \t\n\"'\\><~|&;$*?#()`"};
constexpr QLatin1StringView kEscapedInQuotes{"\"`$\\"};

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString appId, QString displayName, QStringList command,
                                             QString autostartFolder)
    : appId_(std::move(appId)),
      displayName_(std::move(displayName)),
      command_(std::move(command)),
      folder_(std::move(autostartFolder)) {}

XdgAutostartLoginItem& XdgAutostartLoginItem::shared() {
  static auto* item = new XdgAutostartLoginItem(QStringLiteral("driftdial"), QStringLiteral("Driftdial"),
                                                {QCoreApplication::applicationFilePath()});
  return *item;
}

QString XdgAutostartLoginItem::defaultAutostartFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString XdgAutostartLoginItem::entryPath() const { return folder_ + QLatin1Char('/') + appId_ + ".desktop"; }

QString XdgAutostartLoginItem::quoteExecArgument(const QString& argument) {
  QString text = argument;
  // A literal percent sign is doubled in every Exec argument, quoted or not.
  text.replace(QLatin1Char('%'), QStringLiteral("%%"));
  const bool needsQuotes =
      text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) { return kReserved.contains(c); });
  if (!needsQuotes) return text;
  QString quoted = QStringLiteral("\"");
  for (QChar c : text) {
    if (kEscapedInQuotes.contains(c)) quoted += QLatin1Char('\\');
    quoted += c;
  }
  return quoted + QLatin1Char('"');
}

QByteArray XdgAutostartLoginItem::entryText() const {
  QStringList exec;
  for (const QString& argument : command_) exec << quoteExecArgument(argument);
  // Backslashes of the quoted form are themselves escaped in a desktop-entry string value.
  QString execLine = exec.join(QLatin1Char(' '));
  execLine.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  QString name = displayName_;
  name.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=%1\n"
             "Exec=%2\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(name, execLine)
      .toUtf8();
}

LoginItem::Status XdgAutostartLoginItem::status() const {
  QFile file(entryPath());
  if (!file.open(QIODevice::ReadOnly)) return Status::NotRegistered;
  bool inMainGroup = false;
  bool isApplication = false;
  bool switchedOff = false;
  // An entry is read only up to a modest size: it is a handful of lines.
  for (const QByteArray& raw : file.read(64 * 1024).split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.startsWith('[')) {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) continue;
    const QByteArray key = line.left(equals).trimmed();
    const QByteArray value = line.mid(equals + 1).trimmed();
    if (key == "Type") isApplication = value == "Application";
    if (key == "Hidden" && value == "true") switchedOff = true;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") switchedOff = true;
  }
  return isApplication && !switchedOff ? Status::Enabled : Status::NotRegistered;
}

bool XdgAutostartLoginItem::registerItem() {
  if (!QDir().mkpath(folder_)) return false;
  QSaveFile file(entryPath());
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray text = entryText();
  if (file.write(text) != text.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool XdgAutostartLoginItem::unregisterItem() {
  const QFileInfo info(entryPath());
  if (!info.exists() && !info.isSymLink()) return true;
  if (info.isDir()) return false;
  return QFile::remove(entryPath());
}

}  // namespace platform
