#pragma once

#include <QObject>

#include <memory>

namespace platform {

// Explicit cancellation for coroutines (QCoro tasks are not cancelled by
// destruction). Shared between the owner, who cancels, and the work, which
// checks isCancelled() or reacts to cancelled(). Main thread only.
class CancelToken : public QObject {
  Q_OBJECT
 public:
  static std::shared_ptr<CancelToken> make() { return std::make_shared<CancelToken>(); }

  bool isCancelled() const { return cancelled_; }
  void cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    emit cancelled();
  }

 signals:
  void cancelled();

 private:
  bool cancelled_ = false;
};

}  // namespace platform
