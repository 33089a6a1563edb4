#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <boost/json/value.hpp>

#include <optional>

namespace platform {

// A key-value store meant to follow the user across machines. Here it is a JSON
// file that some other program (a sync tool, another instance) may rewrite;
// changes made that way arrive as didChangeExternally() with the reason and the
// keys that changed. Own writes never raise it. Main thread only.
class UbiquitousKeyValueStore : public QObject {
  Q_OBJECT
 public:
  enum class ChangeReason { ServerChange = 0, InitialSyncChange = 1, QuotaViolationChange = 2, AccountChange = 3 };
  Q_ENUM(ChangeReason)

  using QObject::QObject;

  // The file-backed store at $XDG_CONFIG_HOME/Driftdial/cloud.json; created on first use, never destroyed.
  static UbiquitousKeyValueStore& shared();

  virtual std::optional<boost::json::value> value(const QString& key) const = 0;
  virtual void setValue(const QString& key, const boost::json::value& value) = 0;
  virtual void remove(const QString& key) = 0;

  // Absent unless the value is an array whose every element is a string.
  std::optional<QStringList> stringArray(const QString& key) const;
  void setStringArray(const QString& key, const QStringList& value);

 signals:
  void didChangeExternally(platform::UbiquitousKeyValueStore::ChangeReason reason, const QStringList& changedKeys);
};

}  // namespace platform
