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
// kept aside before we write over it. Reads and writes first re-read a file
// that changed on disk, so a read-modify-write by the caller starts from the
// other machine's latest copy and a write keeps the keys it does not touch.
// Changes found that way are reported later from the event loop, never inside
// value(), setValue() or remove(): a listener that writes back must not run in
// the middle of its own caller's write. A key we then write over is not
// reported (own writes never are). Main thread only.
class FileUbiquitousKeyValueStore : public UbiquitousKeyValueStore {
  Q_OBJECT
 public:
  explicit FileUbiquitousKeyValueStore(const QString& filePath, QObject* parent = nullptr);

  std::optional<boost::json::value> value(const QString& key) const override;
  void setValue(const QString& key, const boost::json::value& value) override;
  void remove(const QString& key) override;

  // Re-reads the file now and reports what changed, together with changes
  // found earlier and not yet reported (the watcher calls it; tests may too).
  void reload();

 private:
  // What identifies the file's content on disk without reading it.
  struct Stamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp currentStamp() const;

  void watch();
  // Adopts the file's content when it differs from ours; the changed keys go to pending_.
  void absorbFile() const;
  // Reports pending_ from the event loop.
  void schedulePendingReport() const;
  void reportPending();
  void write(const QString& key, const boost::json::value* value);

  mutable JsonObjectFile file_;
  QFileSystemWatcher watcher_;
  // The file's content as last read or written, and its stamp then.
  mutable boost::json::object values_;
  mutable Stamp stamp_;
  mutable bool fileSeen_ = false;
  // Changes read from the file but not yet reported.
  mutable QStringList pending_;
  mutable ChangeReason pendingReason_ = ChangeReason::ServerChange;
  mutable bool reportScheduled_ = false;
};

}  // namespace platform
