#pragma once

#include <QList>
#include <QUrl>

#include "Platform/Desktop/UrlOpener.hpp"

namespace platform::testing {

// RecordingUrlOpener: keeps every address it is asked to open and answers `opens`.
class RecordingUrlOpener final : public UrlOpener {
 public:
  bool opens = true;
  QList<QUrl> opened;

  bool open(const QUrl& url) override {
    opened.append(url);
    return opens;
  }
};

}  // namespace platform::testing
