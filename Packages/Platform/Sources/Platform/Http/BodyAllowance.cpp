#include "Platform/Http/BodyAllowance.hpp"

#include <QPointer>

#include <functional>

namespace platform {

BodyAllowance::BodyAllowance(qint64 bytes, qint64 freeBytes, QObject* parent)
    : QObject(parent), bytes_(bytes), freeBytes_(freeBytes) {}

namespace {

// Gives its bytes back when the last copy of the token goes.
class Room {
 public:
  Room(BodyAllowance* allowance, qint64 bytes, std::function<void(qint64)> give)
      : allowance_(allowance), bytes_(bytes), give_(std::move(give)) {}
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  ~Room() {
    if (!allowance_) return;
    // On the allowance's thread: directly when dropped there, else queued.
    QMetaObject::invokeMethod(allowance_.data(), [give = std::move(give_), bytes = bytes_] { give(bytes); });
  }

 private:
  QPointer<BodyAllowance> allowance_;
  qint64 bytes_ = 0;
  std::function<void(qint64)> give_;
};

}  // namespace

std::shared_ptr<void> BodyAllowance::tryTake(qint64 bytes) {
  if (holders_ > 0 && held_ + bytes > bytes_) return nullptr;
  held_ += bytes;
  ++holders_;
  QPointer<BodyAllowance> self(this);
  return std::make_shared<Room>(this, bytes, [self](qint64 given) {
    if (self) self->give(given);
  });
}

void BodyAllowance::give(qint64 bytes) {
  held_ -= bytes;
  --holders_;
  emit freed();
}

}  // namespace platform
