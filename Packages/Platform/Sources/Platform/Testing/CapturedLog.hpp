#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

#include <string>

namespace platform::testing {

// Log lines of one category, debug lines included, caught from any thread while
// the object lives. One at a time per process.
class CapturedLog {
 public:
  explicit CapturedLog(const char* category) {
    QMutexLocker lock(&mutex_);
    category_ = category;
    lines_.clear();
    previous_ = qInstallMessageHandler(&CapturedLog::handle);
    QLoggingCategory::setFilterRules(QString::fromStdString(category_) + QStringLiteral(".debug=true"));
  }
  ~CapturedLog() {
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  QStringList lines() const {
    QMutexLocker lock(&mutex_);
    return lines_;
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    QMutexLocker lock(&mutex_);
    if (context.category != nullptr && category_ == context.category) lines_.append(message);
  }
  static inline QMutex mutex_;
  static inline std::string category_;
  static inline QStringList lines_;
  QtMessageHandler previous_ = nullptr;
};

}  // namespace platform::testing
