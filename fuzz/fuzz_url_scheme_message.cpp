// The single-instance socket's message reader: whatever a local peer sends is
// framed without a crash, and each line goes through the URL parser the
// handler uses. Invariants: no end and within the cap reads as incomplete, past
// the cap as refused; a complete message's lines lie inside it, and there are
// at most as many as the bytes before its end allow.
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Platform/UrlScheme/UrlSchemeMessage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::UrlSchemeMessage;
  // Small cap, so the fuzzer reaches both sides of it.
  constexpr qsizetype kCap = 256;
  const QByteArrayView received(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const UrlSchemeMessage message = UrlSchemeMessage::read(received, kCap);
  const bool ended = received.startsWith('\n') || received.contains("\n\n");
  switch (message.status) {
    case UrlSchemeMessage::Status::Incomplete:
      if (ended || received.size() > kCap || !message.lines.isEmpty()) std::abort();
      break;
    case UrlSchemeMessage::Status::TooLong:
      if (received.size() <= kCap) std::abort();
      break;
    case UrlSchemeMessage::Status::Complete: {
      if (!ended) std::abort();
      qsizetype bytes = 0;
      for (const QByteArray& line : message.lines) {
        if (line.contains('\n')) std::abort();
        bytes += line.size() + 1;
        const QUrl url(QString::fromLatin1(line), QUrl::StrictMode);
        if (url.isValid()) (void)url.toEncoded();
      }
      if (bytes - 1 > kCap) std::abort();
      break;
    }
  }
  return 0;
}
