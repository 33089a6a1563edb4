#pragma once

#include <QString>
#include <QStringList>

#include "Platform/LoginItem/LoginItem.hpp"

namespace platform {

// The login item as an XDG autostart entry, <autostart folder>/<app id>.desktop
// ($XDG_CONFIG_HOME/autostart by default). registerItem() writes the entry
// atomically (a failed write leaves the old file), unregisterItem() removes it
// (a missing file is no error), status() is Enabled while an entry exists that
// the desktop would start: not Hidden, not switched off by
// X-GNOME-Autostart-enabled=false.
class XdgAutostartLoginItem : public LoginItem {
 public:
  // The command line is quoted by the desktop-entry rules, so paths with blanks work.
  XdgAutostartLoginItem(QString appId, QString displayName, QStringList command,
                        QString autostartFolder = defaultAutostartFolder());

  // "driftdial" started from this executable's path.
  static XdgAutostartLoginItem& shared();
  static QString defaultAutostartFolder();

  Status status() const override;
  bool registerItem() override;
  bool unregisterItem() override;

  QString entryPath() const;
  // The entry's text as registerItem() writes it.
  QByteArray entryText() const;
  // One argument quoted for an Exec line.
  static QString quoteExecArgument(const QString& argument);

 private:
  QString appId_;
  QString displayName_;
  QStringList command_;
  QString folder_;
};

}  // namespace platform
