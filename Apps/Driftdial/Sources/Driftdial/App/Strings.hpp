#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

namespace driftdial {

// The application's strings table: English texts by key, compiled in from
// Resources/strings.json. A key without a text reads as the key itself.
// Loaded once; safe from any thread.
class Strings {
 public:
  static QString localized(std::string_view key);
  // The text of key with its placeholders ("%@" for text, "%lld"/"%d" for
  // numbers) filled from `arguments` in order. Arguments are inserted
  // literally, never read as placeholders themselves.
  static QString format(std::string_view key, const QStringList& arguments);
  // format() over a text already looked up.
  static QString fill(const QString& pattern, const QStringList& arguments);
};

}  // namespace driftdial
