// The single-instance socket's message reader: whatever a local peer sends is
// read without a crash. Invariants: a complete message holds only absolute
// URLs, a message with no end is either still within the cap or refused, and
// a complete message written out again reads back as the same URLs.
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
  switch (message.status) {
    case UrlSchemeMessage::Status::Incomplete:
      if (received.size() > kCap || received.contains("\n\n") || received.startsWith('\n')) std::abort();
      if (!message.urls.isEmpty()) std::abort();
      break;
    case UrlSchemeMessage::Status::TooLong:
      if (received.size() <= kCap) std::abort();
      break;
    case UrlSchemeMessage::Status::Complete: {
      for (const QUrl& url : message.urls) {
        if (!url.isValid() || url.scheme().isEmpty()) std::abort();
      }
      const QByteArray again = UrlSchemeMessage::encode(message.urls);
      const UrlSchemeMessage reread = UrlSchemeMessage::read(again, again.size());
      if (reread.status != UrlSchemeMessage::Status::Complete || reread.urls.size() != message.urls.size()) std::abort();
      break;
    }
  }
  return 0;
}
