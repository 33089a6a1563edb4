#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace platform {

// UrlSchemeMessage: the framing of the single-instance socket's messages, read
// without I/O. One URL per line; an empty line ends the message (a blank line
// opening it, or "\n\n"). Bytes after the end are not looked at; what a line
// must hold to count as a URL is the handler's rule.
struct UrlSchemeMessage {
  enum class Status {
    Incomplete,  // no end yet and still within the cap: read more
    TooLong,     // the cap passed before the end: drop the connection
    Complete,
  };

  Status status = Status::Incomplete;
  QList<QByteArray> lines;  // when Complete: the message's lines, without their breaks

  // Reads what a connection delivered so far; messages past maxBytes are refused.
  static UrlSchemeMessage read(QByteArrayView received, qsizetype maxBytes);
};

}  // namespace platform
