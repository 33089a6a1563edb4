/*
 * Frames one message from the bytes received so far: it ends at a leading newline or at the first
 * blank line, and its lines are what comes before that end.
 */
#include "Platform/UrlScheme/UrlSchemeMessage.hpp"

namespace platform {

UrlSchemeMessage UrlSchemeMessage::read(QByteArrayView received, qsizetype maxBytes) {
  UrlSchemeMessage message;
  // For example, "a\nb\n\nx" ends at index 3, which gives the lines "a" and "b"; the "x" is
  // ignored.
  const qsizetype end = received.startsWith('\n') ? 0 : received.indexOf("\n\n");
  if (end < 0) {
    if (received.size() > maxBytes) message.status = Status::TooLong;
    return message;
  }
  if (end > maxBytes) {
    message.status = Status::TooLong;
    return message;
  }
  message.status = Status::Complete;
  message.lines = received.first(end).toByteArray().split('\n');
  return message;
}

}  // namespace platform
