#pragma once

#include <QString>
#include <QStringList>

namespace driftdial {

// The application's texts by key, from the strings table compiled in from
// Resources/strings.json (English). A key the table lacks reads as the key
// itself, so a missing text shows up plainly instead of as a blank. Formats
// take Qt's %1 for their one argument. Read-only after the first lookup; any
// thread.
namespace Strings {

QString localized(const char* key);
QString localized(const QString& key);

// The text of key with its %1, %2, … filled from `arguments`, which are inserted
// literally. A key the table lacks keeps its printf-style placeholders ("%@",
// "%lld", "%d"), so those are filled in order instead.
QString format(const char* key, const QStringList& arguments);

}  // namespace Strings

}  // namespace driftdial
