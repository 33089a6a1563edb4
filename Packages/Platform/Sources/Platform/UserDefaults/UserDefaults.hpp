#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <boost/json/value.hpp>

#include <cstdint>
#include <mutex>
#include <optional>

#include "Platform/Storage/JsonObjectFile.hpp"

namespace platform {

// The user's settings store: typed values in one JSON file
// ($XDG_CONFIG_HOME/Driftdial/defaults.json for shared()), rewritten atomically on
// every change. No defaults are registered: an absent key reads as nullopt, false
// or 0. A file that does not parse is left in place until the first write, which
// moves it aside instead of overwriting it.
//
// Thread-safe: values may be read and written from any thread. valueChanged() is
// emitted on the writing thread after the file was written, only when the stored
// value really changed. An empty path keeps the values in memory (for tests).
//
// A failed write keeps the value for this run only, so it is never silent: the
// first failure after a success is said once on the console, and
// writeSucceededChanged() tells any open window, also when writes work again.
//
// File form: one object; strings, booleans, integers, doubles and string lists as
// plain JSON; data as {"$data": "<base64>"}; arbitrary JSON as {"$json": value}.
class UserDefaults : public QObject {
  Q_OBJECT
 public:
  explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);

  // The process-wide store on the XDG path; created on first use, never destroyed.
  static UserDefaults& shared();
  static QString defaultFilePath();

  bool contains(const QString& key) const;
  std::optional<QString> string(const QString& key) const;
  // true/false, or a number other than 0.
  bool boolean(const QString& key) const;
  // An integer, a double truncated toward zero, or a boolean as 0/1; else 0.
  std::int64_t integer(const QString& key) const;
  // A number or a boolean; else 0.
  double doubleValue(const QString& key) const;
  // Absent unless the value is an array whose every element is a string.
  std::optional<QStringList> stringArray(const QString& key) const;
  std::optional<QByteArray> data(const QString& key) const;
  // Any stored value as JSON (data values read as their wrapper object).
  std::optional<boost::json::value> json(const QString& key) const;

  void setString(const QString& key, const QString& value);
  void setBool(const QString& key, bool value);
  void setInteger(const QString& key, std::int64_t value);
  void setDouble(const QString& key, double value);
  void setStringArray(const QString& key, const QStringList& value);
  void setData(const QString& key, const QByteArray& value);
  void setJson(const QString& key, const boost::json::value& value);
  void remove(const QString& key);

  // Whether the last write reached the file (false after a failed write).
  bool lastWriteSucceeded() const;
  const QString& filePath() const { return filePath_; }

 signals:
  void valueChanged(const QString& key);
  // lastWriteSucceeded() turned to `succeeded`; emitted on the writing thread.
  void writeSucceededChanged(bool succeeded);

 private:
  std::optional<boost::json::value> raw(const QString& key) const;
  void store(const QString& key, std::optional<boost::json::value> value);

  const QString filePath_;
  mutable std::mutex mutex_;
  JsonObjectFile file_;
  boost::json::object values_;
  bool lastWriteSucceeded_ = true;
};

}  // namespace platform
