#include "Platform/UbiquitousKeyValueStore/FileUbiquitousKeyValueStore.hpp"

#include <QDir>
#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>

#include <set>
#include <utility>

namespace platform {

FileUbiquitousKeyValueStore::FileUbiquitousKeyValueStore(const QString& filePath, QObject* parent)
    : UbiquitousKeyValueStore(parent), file_(filePath) {
  QDir().mkpath(QFileInfo(filePath).absolutePath());
  fileSeen_ = QFileInfo::exists(filePath);
  stamp_ = currentStamp();
  values_ = file_.load();
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FileUbiquitousKeyValueStore::reload);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FileUbiquitousKeyValueStore::reload);
  watch();
}

FileUbiquitousKeyValueStore::Stamp FileUbiquitousKeyValueStore::currentStamp() const {
  const QFileInfo info(file_.path());
  if (!info.exists()) return {};
  return {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

void FileUbiquitousKeyValueStore::watch() {
  const QString folder = QFileInfo(file_.path()).absolutePath();
  if (!watcher_.directories().contains(folder)) watcher_.addPath(folder);
  // Catches writers that rewrite the file in place; re-added after every rename.
  if (QFileInfo::exists(file_.path()) && !watcher_.files().contains(file_.path())) watcher_.addPath(file_.path());
}

std::optional<boost::json::value> FileUbiquitousKeyValueStore::value(const QString& key) const {
  // A stat per read: the file is rewritten rarely, but a caller about to write
  // back must start from the latest copy. A rewrite the stamp misses (same size
  // within the same millisecond) still reaches us through the watcher.
  if (currentStamp() != stamp_) {
    absorbFile();
    schedulePendingReport();
  }
  if (const auto* stored = values_.if_contains(key.toStdString())) return *stored;
  return std::nullopt;
}

void FileUbiquitousKeyValueStore::absorbFile() const {
  stamp_ = currentStamp();
  if (!stamp_.exists) return;  // a deleted file is not a sync that erased every key
  boost::json::object fresh = file_.load();
  // Half-written or broken by someone else: keep what we have.
  if (file_.lastLoadFoundCorruptFile()) return;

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
  if (pending_.isEmpty())
    pendingReason_ = firstAppearance ? ChangeReason::InitialSyncChange : ChangeReason::ServerChange;
  for (const auto& key : changed) {
    if (!pending_.contains(key)) pending_.append(key);
  }
}

void FileUbiquitousKeyValueStore::schedulePendingReport() const {
  if (pending_.isEmpty() || reportScheduled_) return;
  reportScheduled_ = true;
  auto* self = const_cast<FileUbiquitousKeyValueStore*>(this);
  QMetaObject::invokeMethod(
      self, [self] { self->reportPending(); }, Qt::QueuedConnection);
}

void FileUbiquitousKeyValueStore::reportPending() {
  reportScheduled_ = false;
  if (pending_.isEmpty()) return;
  const QStringList changed = std::exchange(pending_, {});
  emit didChangeExternally(pendingReason_, changed);
}

void FileUbiquitousKeyValueStore::reload() {
  watch();
  absorbFile();
  reportPending();
}

void FileUbiquitousKeyValueStore::write(const QString& key, const boost::json::value* value) {
  absorbFile();  // keep changes made elsewhere rather than writing over them
  // What elsewhere wrote under this key is replaced by our value: nothing to report for it.
  pending_.removeAll(key);
  const std::string k = key.toStdString();
  if (value) {
    values_[k] = *value;
  } else {
    values_.erase(k);
  }
  if (file_.save(values_)) fileSeen_ = true;
  stamp_ = currentStamp();
  watch();
  schedulePendingReport();
}

void FileUbiquitousKeyValueStore::setValue(const QString& key, const boost::json::value& value) { write(key, &value); }

void FileUbiquitousKeyValueStore::remove(const QString& key) { write(key, nullptr); }

}  // namespace platform
