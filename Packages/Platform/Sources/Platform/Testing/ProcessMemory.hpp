#pragma once

#include <QByteArray>
#include <QFile>

#include <cstdint>

namespace platform::testing {

// This process's memory as the kernel counts it (/proc/self/status, in bytes;
// 0 when unreadable). Tests compare figures before and after a misbehaving peer
// with a generous margin: the peak shows an allocation even after it was freed.
inline std::int64_t processMemoryFigure(QByteArrayView field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith(field) || line.size() <= field.size() || line[field.size()] != ':') continue;
    return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
  }
  return 0;
}

inline std::int64_t peakResidentBytes() { return processMemoryFigure("VmHWM"); }
inline std::int64_t residentBytes() { return processMemoryFigure("VmRSS"); }

}  // namespace platform::testing
