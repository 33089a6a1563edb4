#pragma once

#include <QString>

namespace wrenlight {

// The shell's texts, looked up by key ("loading_channels", "quit", ...) in the
// application's translations under the context "Localizable"; a key without an
// entry shows the key itself. An application supplies its texts by installing
// a QTranslator. Main thread.
QString localized(const char* key);

// localized(key) used as a format with one argument, "%1" (or "%@") in the
// text. A text without a placeholder is returned as it is.
QString localizedFormat(const char* key, const QString& argument);

}  // namespace wrenlight
