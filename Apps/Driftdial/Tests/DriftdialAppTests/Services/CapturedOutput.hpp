#pragma once
// CapturedOutput: what a test prints while it is capturing — stdout, stderr
// and Qt's messages — so a test can show that a secret never reaches them.

#include <gtest/gtest.h>

#include <QtGlobal>

#include <mutex>
#include <string>

namespace driftdial::testing {

class CapturedOutput {
 public:
  CapturedOutput() {
    {
      std::lock_guard lock(mutex());
      messages().clear();
    }
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      std::lock_guard lock(mutex());
      messages() += text.toStdString() + '\n';
    });
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
  }
  ~CapturedOutput() { finish(); }

  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Ends the capture; then stdout, stderr and the Qt messages, in that order.
  std::string finish() {
    if (!capturing_) return text_;
    capturing_ = false;
    text_ = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    qInstallMessageHandler(previous_);
    std::lock_guard lock(mutex());
    text_ += messages();
    return text_;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static std::string& messages() {
    static std::string instance;
    return instance;
  }

  QtMessageHandler previous_ = nullptr;
  bool capturing_ = true;
  std::string text_;
};

}  // namespace driftdial::testing
