#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

#include "Platform/Http/HttpRequest.hpp"

namespace platform {

enum class HttpError {
  None,            // an HTTP response arrived (whatever its status)
  Transport,       // connection, TLS, DNS, a broken or oversized response head, or a body cut short
  Timeout,         // the exchange did not end within the request's time-out
  BodyTooLarge,    // the body passed the request's cap
  Cancelled,       // the request's cancel token fired
  BodyRefused,     // the request's screenBody refused the body's first bytes
  InvalidRequest,  // an invalid or relative URL, or a method that is no token
};

// What HttpClient answers for every request; it never throws. A 404 or 500 is a
// response (error None, statusCode set), not an error.
struct HttpResponse {
  HttpError error = HttpError::None;
  QString errorMessage;  // for diagnostics only, never shown to users
  int statusCode = 0;
  HttpHeaders headers;
  QByteArray body;
  // The room the body takes in the request's BodyAllowance, held while this
  // (or a copy) lives: drop it once the body is no longer held.
  std::shared_ptr<void> bodyHold;

  bool hasResponse() const { return error == HttpError::None; }
  bool isOk() const { return error == HttpError::None && statusCode == 200; }

  // First header of that name, compared case-insensitively.
  std::optional<QByteArray> header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
      if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
  }
};

}  // namespace platform
