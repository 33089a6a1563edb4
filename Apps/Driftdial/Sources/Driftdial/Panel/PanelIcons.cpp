#include "Driftdial/Panel/PanelIcons.hpp"

#include <QPainter>
#include <QPixmap>

// The resource lives in a static library: register it by hand before the first lookup.
static void initIconResources() { Q_INIT_RESOURCE(driftdial_icons); }

namespace driftdial::PanelIcons {

namespace {

void ensureResources() {
  static const bool done = [] {
    initIconResources();
    return true;
  }();
  (void)done;
}

QIcon source(const QString& name) {
  ensureResources();
  useDesktopTheme();
  QIcon themed = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
  if (themed.isNull()) themed = QIcon::fromTheme(name);
  if (!themed.isNull()) return themed;
  return QIcon(QStringLiteral(":/icons/%1-symbolic.svg").arg(name));
}

QPixmap tinted(const QIcon& icon, const QColor& color, int size, qreal scale) {
  QPixmap pixmap = icon.pixmap(QSize(size, size), scale);
  if (pixmap.isNull()) return pixmap;
  QPainter painter(&pixmap);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), color);
  return pixmap;
}

}  // namespace

void useDesktopTheme() {
  const QString theme = QIcon::themeName();
  if (theme.isEmpty() || theme == QLatin1String("hicolor")) QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QIcon symbolic(const QString& name, const QColor& color, int size) {
  const QIcon icon = source(name);
  QIcon out;
  for (const qreal scale : {1.0, 2.0}) out.addPixmap(tinted(icon, color, size, scale));
  return out;
}

QIcon trayIcon() {
  ensureResources();
  return QIcon(QStringLiteral(":/icons/driftdial-antenna-symbolic.svg"));
}

}  // namespace driftdial::PanelIcons
