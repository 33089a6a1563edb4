#pragma once

#include <QString>
#include <QStringList>

#include "Platform/LoginItem/LoginItem.hpp"

namespace platform {

// A LoginItem as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<app id>.desktop
// (~/.config when the variable is unset or not absolute). registerItem() writes
// the entry atomically, unregisterItem() removes it, status() reads it: an entry
// the desktop's session settings switched off (Hidden=true or
// X-GNOME-Autostart-enabled=false) counts as not registered.
//
// The application id becomes a file name, so only [A-Za-z0-9._-] are accepted
// (and no leading dot); anything else reports notFound and writes nothing. The
// command's arguments are quoted as the desktop-entry format requires, so a path
// with blanks, quotes or '%' starts exactly that program. Main thread only.
class XdgAutostartLoginItem final : public LoginItem {
 public:
  struct Entry {
    QString appId;        // "driftdial"
    QString name;         // Name= of the entry
    QStringList command;  // program and arguments, unquoted
  };

  // configHome empty: $XDG_CONFIG_HOME, else ~/.config.
  explicit XdgAutostartLoginItem(Entry entry, QString configHome = {});

  // The running application: id from the desktop file name (else the
  // application name, lower-cased), its display name and executable path.
  static XdgAutostartLoginItem& mainApp();

  Status status() const override;
  bool registerItem() override;
  bool unregisterItem() override;

  // Empty when the application id is unusable.
  QString filePath() const;

  // The file's text (pure). Exposed for tests.
  static QString desktopEntry(const Entry& entry);
  static QString quoteExecArgument(const QString& argument);
  static bool isValidAppId(const QString& appId);

 private:
  Entry entry_;
  QString configHome_;
};

}  // namespace platform
