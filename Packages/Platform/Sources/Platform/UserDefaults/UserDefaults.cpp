/*
 * Keeps all settings in one JSON object guarded by a mutex and loaded from the file once, at
 * construction. Every getter reads through raw(), which copies the value out under the lock and
 * then converts it, falling back to nullopt, false or 0. Every setter and remove() go through
 * store(), which skips unchanged values, saves the whole object, tracks whether saving worked and
 * emits signals once the lock is released. Data and arbitrary JSON are wrapped in tagged objects
 * so they can be told apart from plain values.
 */
#include "Platform/UserDefaults/UserDefaults.hpp"

#include <QStandardPaths>

#include "Platform/Logging/PlatformLogging.hpp"
#include "Platform/Storage/JsonStringList.hpp"
#include "Platform/Storage/StoredJson.hpp"

#include <cmath>

namespace platform {

namespace {

std::string key8(const QString& key) { return key.toStdString(); }

using stored_json::kDataTag;
using stored_json::kJsonTag;
using stored_json::number;
using stored_json::unwrap;

}  // namespace

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(filePath), file_(filePath) {
  values_ = file_.load();
}

QString UserDefaults::defaultFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Driftdial/defaults.json");
}

UserDefaults& UserDefaults::shared() {
  // The store is never deleted, so it stays valid for the whole process, including code that runs
  // during exit.
  static auto* instance = new UserDefaults(defaultFilePath());
  return *instance;
}

std::optional<boost::json::value> UserDefaults::raw(const QString& key) const {
  std::lock_guard lock(mutex_);
  // This returns a copy, so callers convert the value after the lock is released.
  if (const auto* value = values_.if_contains(key8(key))) return *value;
  return std::nullopt;
}

bool UserDefaults::contains(const QString& key) const { return raw(key).has_value(); }

std::optional<QString> UserDefaults::string(const QString& key) const {
  auto value = raw(key);
  if (!value || !value->is_string()) return std::nullopt;
  const auto& s = value->get_string();
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

bool UserDefaults::boolean(const QString& key) const {
  auto value = raw(key);
  if (!value) return false;
  auto n = number(*value);
  // Anything number() does not accept reads as false, and so does 0.
  return n && *n != 0.0;
}

std::int64_t UserDefaults::integer(const QString& key) const {
  auto value = raw(key);
  return value ? stored_json::integer(*value) : 0;
}

double UserDefaults::doubleValue(const QString& key) const {
  auto value = raw(key);
  if (!value) return 0.0;
  return number(*value).value_or(0.0);
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const {
  auto value = raw(key);
  if (!value) return std::nullopt;
  return stringListFromJson(*value);
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
  auto value = raw(key);
  if (!value) return std::nullopt;
  // A value that does not unwrap under the data tag, or whose payload is not a string, reads as
  // absent.
  const auto* encoded = unwrap(*value, kDataTag);
  if (!encoded || !encoded->is_string()) return std::nullopt;
  const auto& s = encoded->get_string();
  auto decoded = QByteArray::fromBase64Encoding(QByteArray(s.data(), static_cast<qsizetype>(s.size())),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

std::optional<boost::json::value> UserDefaults::json(const QString& key) const {
  auto value = raw(key);
  if (!value) return std::nullopt;
  // A $json wrapper yields its inner value; any other stored value, a $data wrapper included, is
  // returned as stored.
  if (const auto* inner = unwrap(*value, kJsonTag)) return *inner;
  return value;
}

void UserDefaults::setString(const QString& key, const QString& value) {
  store(key, boost::json::value(value.toStdString()));
}

void UserDefaults::setBool(const QString& key, bool value) { store(key, boost::json::value(value)); }

void UserDefaults::setInteger(const QString& key, std::int64_t value) { store(key, boost::json::value(value)); }

void UserDefaults::setDouble(const QString& key, double value) {
  // JSON has no NaN or infinity; such a value reads back as absent rather than corrupting the file.
  if (!std::isfinite(value)) {
    // remove() goes through store(), so signals fire only if a value was there before.
    remove(key);
    return;
  }
  store(key, boost::json::value(value));
}

void UserDefaults::setStringArray(const QString& key, const QStringList& value) {
  store(key, jsonFromStringList(value));
}

void UserDefaults::setData(const QString& key, const QByteArray& value) {
  boost::json::object wrapper;
  wrapper[kDataTag] = value.toBase64().toStdString();
  store(key, boost::json::value(std::move(wrapper)));
}

void UserDefaults::setJson(const QString& key, const boost::json::value& value) {
  boost::json::object wrapper;
  wrapper[kJsonTag] = value;
  store(key, boost::json::value(std::move(wrapper)));
}

void UserDefaults::remove(const QString& key) { store(key, std::nullopt); }

bool UserDefaults::lastWriteSucceeded() const {
  std::lock_guard lock(mutex_);
  return lastWriteSucceeded_;
}

void UserDefaults::store(const QString& key, std::optional<boost::json::value> value) {
  bool turned = false;
  bool succeeded = true;
  {
    std::lock_guard lock(mutex_);
    const std::string k = key8(key);
    auto* existing = values_.if_contains(k);
    // Storing an equal value, or removing a missing key, returns here with no file write and no
    // valueChanged.
    if (value ? (existing && *existing == *value) : !existing) return;
    if (value) {
      values_[k] = std::move(*value);
    } else {
      values_.erase(k);
    }
    // The whole object is saved while the lock is still held, so concurrent writers cannot save
    // out of order.
    succeeded = file_.save(values_);
    // turned is true only when the outcome changes. For the sequence success, fail, fail it is
    // true and then false, so the warning is logged once.
    turned = succeeded != lastWriteSucceeded_;
    lastWriteSucceeded_ = succeeded;
  }
  // Logging and signals come after the lock is released, so a directly connected slot can read the
  // store again without deadlocking on the non-recursive mutex.
  if (turned && !succeeded) {
    qCWarning(lcStorage).noquote() << "Cannot write the settings file" << filePath_
                                   << "- changes last only until the program ends";
  }
  // valueChanged fires even when the save failed, because the in-memory value did change.
  emit valueChanged(key);
  if (turned) emit writeSucceededChanged(succeeded);
}

}  // namespace platform
