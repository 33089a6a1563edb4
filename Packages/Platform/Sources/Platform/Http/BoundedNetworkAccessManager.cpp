/*
 * Routes "http:" and "https:" requests that have a known verb to BoundedHttpReply, and sends every
 * other request to the base QNetworkAccessManager. createRequest works out the verb from the
 * operation, reads the whole outgoing body into memory, and gives both to a new reply parented to
 * this manager.
 */
#include "Platform/Http/BoundedNetworkAccessManager.hpp"

#include "Platform/Http/BoundedHttpReply.hpp"

namespace platform {

namespace {

// Maps the operation to its method name. An unknown operation gives an empty array, which
// createRequest treats as unsupported.
QByteArray verbOf(QNetworkAccessManager::Operation operation, const QNetworkRequest& request) {
  switch (operation) {
    case QNetworkAccessManager::HeadOperation:
      return "HEAD";
    case QNetworkAccessManager::GetOperation:
      return "GET";
    case QNetworkAccessManager::PutOperation:
      return "PUT";
    case QNetworkAccessManager::PostOperation:
      return "POST";
    case QNetworkAccessManager::DeleteOperation:
      return "DELETE";
    case QNetworkAccessManager::CustomOperation:
      // A custom request carries its verb in this attribute. If the attribute is unset, the result
      // is empty.
      return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    case QNetworkAccessManager::UnknownOperation:
      break;
  }
  return {};
}

}  // namespace

QNetworkReply* BoundedNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                          QIODevice* outgoingData) {
  const QByteArray verb = verbOf(operation, request);
  const QString scheme = request.url().scheme();
  // For example, a "file:" URL or an UnknownOperation falls through to Qt's own reply.
  if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || verb.isEmpty()) {
    return QNetworkAccessManager::createRequest(operation, request, outgoingData);
  }
  // Our callers send small bodies from memory; the device is read whole here.
  QByteArray body = outgoingData != nullptr ? outgoingData->readAll() : QByteArray();
  // Parented to this manager, so the reply is deleted with it if the caller never deletes it.
  return new BoundedHttpReply(*this, operation, verb, request, std::move(body), this);
}

}  // namespace platform
