#include "Platform/UbiquitousKeyValueStore/FileUbiquitousKeyValueStore.hpp"

#include <QDir>
#include <QFileInfo>

#include <set>

namespace platform {

FileUbiquitousKeyValueStore::FileUbiquitousKeyValueStore(const QString& filePath, QObject* parent)
    : UbiquitousKeyValueStore(parent), file_(filePath) {
  QDir().mkpath(QFileInfo(filePath).absolutePath());
  fileSeen_ = QFileInfo::exists(filePath);
  values_ = file_.load();
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FileUbiquitousKeyValueStore::reload);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FileUbiquitousKeyValueStore::reload);
  watch();
}

void FileUbiquitousKeyValueStore::watch() {
  const QString folder = QFileInfo(file_.path()).absolutePath();
  if (!watcher_.directories().contains(folder)) watcher_.addPath(folder);
  // Catches writers that rewrite the file in place; re-added after every rename.
  if (QFileInfo::exists(file_.path()) && !watcher_.files().contains(file_.path())) watcher_.addPath(file_.path());
}

std::optional<boost::json::value> FileUbiquitousKeyValueStore::value(const QString& key) const {
  if (const auto* stored = values_.if_contains(key.toStdString())) return *stored;
  return std::nullopt;
}

void FileUbiquitousKeyValueStore::reload() {
  watch();
  const bool exists = QFileInfo::exists(file_.path());
  boost::json::object fresh = file_.load();
  // Half-written or broken by someone else: keep what we have.
  if (file_.lastLoadFoundCorruptFile()) return;
  if (!exists) return;  // a deleted file is not a sync that erased every key

  std::set<std::string> keys;
  for (const auto& entry : values_) keys.insert(std::string(entry.key()));
  for (const auto& entry : fresh) keys.insert(std::string(entry.key()));
  QStringList changed;
  for (const auto& key : keys) {
    const auto* before = values_.if_contains(key);
    const auto* after = fresh.if_contains(key);
    if ((before == nullptr) != (after == nullptr) || (before && *before != *after)) {
      changed.append(QString::fromStdString(key));
    }
  }
  const bool firstAppearance = !fileSeen_;
  fileSeen_ = true;
  if (changed.isEmpty()) return;
  values_ = std::move(fresh);
  emit didChangeExternally(firstAppearance ? ChangeReason::InitialSyncChange : ChangeReason::ServerChange, changed);
}

void FileUbiquitousKeyValueStore::write(const QString& key, const boost::json::value* value) {
  reload();  // report and keep changes made elsewhere before writing over the file
  const std::string k = key.toStdString();
  if (value) {
    values_[k] = *value;
  } else {
    values_.erase(k);
  }
  if (file_.save(values_)) fileSeen_ = true;
  watch();
}

void FileUbiquitousKeyValueStore::setValue(const QString& key, const boost::json::value& value) { write(key, &value); }

void FileUbiquitousKeyValueStore::remove(const QString& key) { write(key, nullptr); }

}  // namespace platform
