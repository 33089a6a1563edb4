#pragma once

#include <QHash>

#include "Platform/UbiquitousKeyValueStore/UbiquitousKeyValueStore.hpp"

namespace platform::testing {

// In-memory UbiquitousKeyValueStore for tests: records writes and lets a test play
// a change from elsewhere with any reason and any changed-keys list.
class FakeUbiquitousKeyValueStore : public UbiquitousKeyValueStore {
  Q_OBJECT
 public:
  using UbiquitousKeyValueStore::UbiquitousKeyValueStore;

  std::optional<boost::json::value> value(const QString& key) const override {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
  }
  void setValue(const QString& key, const boost::json::value& value) override {
    values_.insert(key, value);
    ++writeCount;
  }
  void remove(const QString& key) override {
    values_.remove(key);
    ++writeCount;
  }

  // Sets (or with nullopt removes) a value as another machine would, without counting it as a write.
  void setRemoteValue(const QString& key, std::optional<boost::json::value> value) {
    if (value) {
      values_.insert(key, *value);
    } else {
      values_.remove(key);
    }
  }
  void postExternalChange(ChangeReason reason, const QStringList& changedKeys) {
    emit didChangeExternally(reason, changedKeys);
  }

  int writeCount = 0;

 private:
  QHash<QString, boost::json::value> values_;
};

}  // namespace platform::testing
