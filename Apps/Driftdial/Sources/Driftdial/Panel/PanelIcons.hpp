#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace driftdial::PanelIcons {

// A bare X session names no theme beyond hicolor, which holds none of the
// freedesktop action icons: Adwaita, when installed, stands in. It must be the
// theme itself, not the fallback theme: Qt no longer consults a fallback set
// after the first theme lookup, and any widget may have looked one up already.
void useDesktopTheme();

// A freedesktop theme icon by name, else the bundled symbolic SVG of that
// name (":/icons/<name>.svg"), drawn in `color` so it reads on the panel's
// background whatever the theme's own colour. Each (name, colour, size) is
// made once and the same icon handed out again. Main thread only.
QIcon symbolic(const QString& name, const QColor& color, int size = 16);

// The tray's antenna: bundled, light with a dark outline, for light and dark panels.
QIcon trayIcon();

}  // namespace driftdial::PanelIcons
