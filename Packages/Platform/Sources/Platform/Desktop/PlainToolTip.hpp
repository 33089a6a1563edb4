#pragma once

#include <QString>
#include <QTextDocument>

namespace platform {

// A tooltip guesses rich text from the text itself, so outside text (a song
// title, a channel or device name) holding "<a href=…>" would show as markup
// and "Bo <Co>" would lose its bracket. This shows the text as written.
inline QString plainToolTip(const QString& text) {
  return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace platform
