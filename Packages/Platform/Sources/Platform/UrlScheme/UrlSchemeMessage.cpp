#include "Platform/UrlScheme/UrlSchemeMessage.hpp"

namespace platform {

UrlSchemeMessage UrlSchemeMessage::read(QByteArrayView received, qsizetype maxBytes) {
  UrlSchemeMessage message;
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
  for (const QByteArray& line : received.first(end).toByteArray().split('\n')) {
    const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) message.urls.append(url);
  }
  return message;
}

QByteArray UrlSchemeMessage::encode(const QList<QUrl>& urls) {
  QByteArray message;
  for (const QUrl& url : urls) message += url.toEncoded() + '\n';
  message += '\n';
  return message;
}

}  // namespace platform
