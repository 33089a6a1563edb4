#pragma once

#include <QString>
#include <QTextDocument>

namespace platform {

// A tooltip guesses rich text from the text itself: outside text (a song
// title, a channel or device name) holding "<b>…" would show as markup, and Qt
// word-wraps rich text into a narrow column whatever room the screen has. This
// shows the text as written, one line per line of it: as it is where Qt takes
// it for plain text, else escaped in a paragraph that breaks only at its own
// line breaks.
inline QString plainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace platform
