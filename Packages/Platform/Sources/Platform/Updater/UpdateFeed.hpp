#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace platform {

// Reading an update feed: an RSS "appcast" whose items name their version in a
// <sparkle:shortVersionString> or <sparkle:version> element, or in the same
// attributes of the item's <enclosure>. Pure functions, no I/O; the Qt face of
// the Qt-free reader in AppcastVersions.hpp.
namespace UpdateFeed {

// The highest version any item lists; nullopt when the document is not
// well-formed XML or lists no version.
std::optional<QString> latestVersion(QByteArrayView document);

// Compares dotted versions numerically ("1.10" > "1.9", "2" == "2.0");
// a part that is not a number counts as 0.
int compareVersions(const QString& a, const QString& b);

}  // namespace UpdateFeed
}  // namespace platform
