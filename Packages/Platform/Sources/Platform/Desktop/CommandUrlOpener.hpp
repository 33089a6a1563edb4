#pragma once

#include <chrono>

#include <QStringList>

#include "Platform/Desktop/UrlOpener.hpp"

namespace platform {

// CommandUrlOpener: opens an address with an opener command (xdg-open, found
// through PATH), the address as its last argument, and answers what the
// command reported: true when it exited with status 0, or was still running
// after `grace` (xdg-open runs a browser it starts itself in the foreground);
// false when it did not start or exited otherwise (xdg-open's "no method
// available"). Its error output goes to ours, where it says why.
//
// Main thread only. The command is watched from the event loop, never waited
// for on the thread; one still running when its task is done is left to run
// and its QProcess deletes itself when it ends.
class CommandUrlOpener final : public UrlOpener {
 public:
  explicit CommandUrlOpener(QStringList command = {QStringLiteral("xdg-open")},
                            std::chrono::milliseconds grace = std::chrono::seconds(10));

  QCoro::Task<bool> open(QUrl url) override;

 private:
  QStringList command_;
  std::chrono::milliseconds grace_;
};

}  // namespace platform
