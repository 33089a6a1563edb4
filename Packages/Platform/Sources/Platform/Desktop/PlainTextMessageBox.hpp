#pragma once

#include <QString>

class QMessageBox;

namespace platform {

// Sets a message box's texts as plain text. A QMessageBox guesses rich text
// for its labels and opens their links in the desktop's browser, so outside
// text (an account name, a recognised artist, a version from a feed) holding
// "<a href=…>" would become a link, and "Bo <Co>" would lose its bracket.
// The informative text is left out when empty. Main thread.
void setPlainTexts(QMessageBox& box, const QString& text, const QString& informativeText = QString());

}  // namespace platform
