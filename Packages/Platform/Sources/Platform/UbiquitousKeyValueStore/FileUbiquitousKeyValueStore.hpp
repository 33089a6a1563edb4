#pragma once

#include <QFileSystemWatcher>
#include <boost/json/object.hpp>

#include "Platform/Storage/JsonObjectFile.hpp"
#include "Platform/UbiquitousKeyValueStore/UbiquitousKeyValueStore.hpp"

namespace platform {

// UbiquitousKeyValueStore over one JSON object file, written atomically. The
// folder is watched (an atomic rename replaces the file, which a file watch alone
// would lose); when the file's content differs from what we hold, the keys that
// differ are reported as a server change, or as the initial sync when the file
// first appears. A file that does not parse is ignored until it is fixed, and
// kept aside before we write over it. Each write re-reads the file first so a
// change from elsewhere is reported and kept, not overwritten. Main thread only.
class FileUbiquitousKeyValueStore : public UbiquitousKeyValueStore {
  Q_OBJECT
 public:
  explicit FileUbiquitousKeyValueStore(const QString& filePath, QObject* parent = nullptr);

  std::optional<boost::json::value> value(const QString& key) const override;
  void setValue(const QString& key, const boost::json::value& value) override;
  void remove(const QString& key) override;

  // Re-reads the file now (the watcher calls it; tests may too).
  void reload();

 private:
  void watch();
  void write(const QString& key, const boost::json::value* value);

  JsonObjectFile file_;
  QFileSystemWatcher watcher_;
  boost::json::object values_;
  bool fileSeen_ = false;
};

}  // namespace platform
