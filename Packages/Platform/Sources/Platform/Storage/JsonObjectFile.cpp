/*
 * Loads and saves one JSON object in a file, handing decoding and encoding to stored_json. load()
 * sets corrupt_ whenever an existing path cannot be used; the next save() first moves that file
 * aside. Writes go through QSaveFile, so the old file stays in place until commit.
 */
#include "Platform/Storage/JsonObjectFile.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "Platform/Logging/PlatformLogging.hpp"
#include "Platform/Storage/StoredJson.hpp"

namespace platform {

namespace {
// A larger file is treated as unreadable and is not read.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
}  // namespace

JsonObjectFile::JsonObjectFile(QString path) : path_(std::move(path)) {}

std::optional<boost::json::object> JsonObjectFile::parse(std::string_view text) {
  return stored_json::parseObject(text);
}

std::string JsonObjectFile::serialize(const boost::json::object& object) { return stored_json::serialize(object); }

boost::json::object JsonObjectFile::load() {
  // Reset on every load, so the flag describes only the latest one.
  corrupt_ = false;
  if (path_.isEmpty()) return {};
  QFileInfo info(path_);
  // A missing file is not corrupt; the first save simply creates it.
  if (!info.exists()) return {};
  QFile file(path_);
  // A folder at the path counts as corrupt as well, but moveCorruptFileAside() refuses to move it,
  // so save() then returns false.
  if (!info.isFile() || info.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) {
    corrupt_ = true;
    qCWarning(lcStorage).noquote() << "Cannot read settings file" << path_;
    return {};
  }
  const QByteArray bytes = file.readAll();
  if (auto object = parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
    return std::move(*object);
  }
  corrupt_ = true;
  qCWarning(lcStorage).noquote() << "Settings file" << path_ << "is not valid JSON; it will be kept aside";
  return {};
}

bool JsonObjectFile::moveCorruptFileAside() {
  QFileInfo info(path_);
  // The file vanished since the load: there is nothing to keep aside, and saving may go on.
  if (!info.exists()) return true;
  if (!info.isFile()) return false;  // a folder where the file belongs: never move it
  const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"));
  QString aside = path_ + QStringLiteral(".corrupt-") + stamp;
  // Two moves in the same millisecond get "-1", "-2" and so on appended.
  for (int n = 1; QFileInfo::exists(aside); ++n) {
    aside = path_ + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
  }
  if (!QFile::rename(path_, aside)) return false;
  qCWarning(lcStorage).noquote() << "Kept unreadable settings file as" << aside;
  return true;
}

bool JsonObjectFile::save(const boost::json::object& object) {
  if (path_.isEmpty()) return true;
  if (corrupt_) {
    if (!moveCorruptFileAside()) return false;
    // Cleared only after a successful move, so a failed move is tried again on the next save.
    corrupt_ = false;
  }
  // A folder that cannot be made shows up as the open failure below.
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string text = serialize(object);
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    // Discards the temporary file, so the target is left untouched.
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace platform
