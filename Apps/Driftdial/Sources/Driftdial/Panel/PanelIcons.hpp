#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <array>
#include <cstddef>
#include <string_view>

namespace driftdial::PanelIcons {

// Every picture the panel's buttons show.
enum class Icon {
  cast,
  castActive,
  outputDevice,
  saveSong,
  songSaved,
  identifySong,
  skipBackward,
  play,
  pause,
  skipForward,
};

// Their names in the desktop's icon theme (ours start with "driftdial-"), in
// the order of Icon. Each is bundled too, drawn for this program, for the
// desktops whose theme lacks it (or that have none).
inline constexpr std::array<std::string_view, 10> kIconNames = {
    "driftdial-cast",         "driftdial-cast-active", "audio-speakers",      "driftdial-heart",
    "driftdial-heart-filled", "driftdial-recognition", "media-seek-backward", "media-playback-start",
    "media-playback-pause",   "media-seek-forward",
};
static_assert(static_cast<std::size_t>(Icon::skipForward) + 1 == kIconNames.size(), "a name for every icon");

QString name(Icon icon);

// A bare X session names no theme beyond hicolor, which holds none of the
// freedesktop action icons: Adwaita, when installed, stands in. It must be the
// theme itself, not the fallback theme: Qt no longer consults a fallback set
// after the first theme lookup, and any widget may have looked one up already.
void useDesktopTheme();

// The icon of that name from the desktop's theme, else the bundled symbolic
// SVG of that name (":/icons/<name>-symbolic.svg"), drawn in `color` so it
// reads on the panel's background whatever the theme's own colour. Each
// (icon, colour, size) is made once and the same icon handed out again. Main
// thread only.
QIcon symbolic(Icon icon, const QColor& color, int size = 16);

// The tray's antenna: bundled, light with a dark outline, for light and dark panels.
QIcon trayIcon();

}  // namespace driftdial::PanelIcons
