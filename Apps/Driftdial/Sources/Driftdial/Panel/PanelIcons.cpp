#include "Driftdial/Panel/PanelIcons.hpp"

#include <QHash>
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

QString name(Icon icon) {
  const std::string_view name = kIconNames[static_cast<std::size_t>(icon)];
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

void useDesktopTheme() {
  const QString theme = QIcon::themeName();
  if (theme.isEmpty() || theme == QLatin1String("hicolor")) QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QIcon symbolic(Icon icon, const QColor& color, int size) {
  // Made once per (name, colour, size): every new icon leaves its renderings in
  // Qt's pixmap cache under keys of its own, which the next now-playing update
  // would never ask for again. Never destroyed: a static's destructor would
  // free the pixmaps after the application object is gone.
  static auto* made = new QHash<QString, QIcon>;
  const QString key =
      name(icon) + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|') + QString::number(size);
  if (const auto found = made->constFind(key); found != made->cend()) return *found;
  const QIcon drawn = source(name(icon));
  QIcon out;
  for (const qreal scale : {1.0, 2.0}) out.addPixmap(tinted(drawn, color, size, scale));
  made->insert(key, out);
  return out;
}

QIcon trayIcon() {
  ensureResources();
  return QIcon(QStringLiteral(":/icons/driftdial-antenna-symbolic.svg"));
}

}  // namespace driftdial::PanelIcons
