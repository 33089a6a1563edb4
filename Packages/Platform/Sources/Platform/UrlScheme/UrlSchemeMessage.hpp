#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QUrl>

namespace platform {

// UrlSchemeMessage: the single-instance socket's wire form, read and written
// without I/O. One percent-encoded URL per line; an empty line ends the message
// (a blank line opening it, or "\n\n"). Lines that are not absolute URLs are
// dropped; bytes after the end are not looked at.
struct UrlSchemeMessage {
  enum class Status {
    Incomplete,  // no end yet and still within the cap: read more
    TooLong,     // the cap passed before the end: drop the connection
    Complete,
  };

  Status status = Status::Incomplete;
  QList<QUrl> urls;  // when Complete

  // Reads what a connection delivered so far; messages past maxBytes are refused.
  static UrlSchemeMessage read(QByteArrayView received, qsizetype maxBytes);
  static QByteArray encode(const QList<QUrl>& urls);
};

}  // namespace platform
