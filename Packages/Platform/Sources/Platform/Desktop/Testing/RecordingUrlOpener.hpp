#pragma once

#include <QList>
#include <QUrl>

#include "Platform/Desktop/UrlOpener.hpp"

namespace platform::testing {

// RecordingUrlOpener: keeps every address it is asked to open and answers `opens` at once.
class RecordingUrlOpener final : public UrlOpener {
 public:
  bool opens = true;
  QList<QUrl> opened;

  QCoro::Task<bool> open(QUrl url) override {
    opened.append(url);
    co_return opens;
  }
};

}  // namespace platform::testing
