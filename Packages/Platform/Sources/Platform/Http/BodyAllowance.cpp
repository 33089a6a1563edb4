#include "Platform/Http/BodyAllowance.hpp"

#include <QPointer>

namespace platform {

BodyAllowance::BodyAllowance(qint64 bytes, qint64 freeBytes, QObject* parent)
    : QObject(parent), bytes_(bytes), freeBytes_(freeBytes) {}

std::shared_ptr<void> BodyAllowance::tryTake(qint64 bytes) {
  if (holders_ > 0 && held_ + bytes > bytes_) return nullptr;
  held_ += bytes;
  ++holders_;
  QPointer<BodyAllowance> self(this);
  return std::shared_ptr<void>(nullptr, [self, bytes](void*) {
    if (!self) return;
    // On the allowance's thread: directly when dropped there, else queued.
    QMetaObject::invokeMethod(self.data(), [self, bytes] {
      if (self) self->give(bytes);
    });
  });
}

void BodyAllowance::give(qint64 bytes) {
  held_ -= bytes;
  --holders_;
  emit freed();
}

}  // namespace platform
