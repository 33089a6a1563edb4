/*
 * Sizes and paints one row of the channel list according to its Style, and turns left-button
 * releases into the row's callbacks. The style fixes the font (rowFont), the height (sizeHint, or
 * heightForWidth for the wrapping welcome banner) and what paintEvent draws. setPlaying,
 * setFavorite and setIcon store their state and ask for a repaint. Enter and leave events set the
 * hover state, which draws a tinted background only on clickable styles. A release on a channel
 * row's star goes to onStarClick; elsewhere on a clickable row, it goes to onClick.
 */
#include "Driftdial/Panel/ChannelListRow.hpp"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace driftdial {

namespace {

// The icon box starts 20 px from the left and is 18 px square, so a channel title starts 4 px
// after it, at x = 42.
constexpr int kIconLeft = 20;
constexpr int kIconSize = 18;
// The star cell is 20 px wide and ends 12 px before the right edge: on a 320 px row it covers x =
// 288 to 307.
constexpr int kStarWidth = 20;
constexpr int kStarRight = 12;

// Replaces the alpha rather than scaling it, on a copy, so the palette colour passed in stays as
// it was.
QColor faded(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// Sizes are set in pixels, so the text keeps to the fixed pixel heights that sizeHint gives the
// rows.
QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font(base);
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

}  // namespace

ChannelListRow::ChannelListRow(Style style, QString text, QWidget* parent)
    : QWidget(parent), style_(style), text_(std::move(text)) {
  // Hover tracking and the hand cursor are set only on rows that react to a click.
  setAttribute(Qt::WA_Hover, isClickable());
  if (isClickable()) setCursor(Qt::PointingHandCursor);
  // Trimmed because text rows and local headers are given leading spaces for indentation.
  setAccessibleName(text_.trimmed());
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Only the welcome banner's height follows its width, since its text wraps. Every other style
  // gets a fixed height from sizeHint, so the layout never stretches it.
  policy.setHeightForWidth(style_ == Style::welcome);
  setSizePolicy(policy);
  if (style_ != Style::welcome) setFixedHeight(sizeHint().height());
}

bool ChannelListRow::isClickable() const {
  return style_ == Style::countryHeader || style_ == Style::channel || style_ == Style::textRow;
}

QFont ChannelListRow::rowFont() const {
  switch (style_) {
    case Style::welcome:
    case Style::localHeader:
      return pixelFont(font(), 11);
    case Style::sectionLabel:
      return pixelFont(font(), 11, QFont::DemiBold);
    case Style::countryHeader:
      return pixelFont(font(), 12, QFont::DemiBold);
    case Style::channel:
      // A channel row's title turns Medium while it is playing; separators and text rows fall
      // through to 13 px Normal.
      return pixelFont(font(), 13, playing_ ? QFont::Medium : QFont::Normal);
    case Style::separator:
    case Style::textRow:
      break;
  }
  return pixelFont(font(), 13);
}

QSize ChannelListRow::sizeHint() const {
  switch (style_) {
    case Style::welcome:
      // The 320 px width matches PanelWindow::kWidth; the banner's height is the wrapped height at
      // that width.
      return {320, heightForWidth(320)};
    case Style::sectionLabel:
    case Style::channel:
    case Style::textRow:
      return {320, 24};
    case Style::countryHeader:
      return {320, 28};
    case Style::localHeader:
      return {320, 20};
    case Style::separator:
      return {320, 8};
  }
  return {320, 24};
}

QRect ChannelListRow::welcomeTextRect(int width) const {
  const QFontMetrics metrics(rowFont());
  // The 10 000 px tall box keeps the measured height from being clipped. The text gets 12 px
  // margins on each side and starts 8 px down.
  const QRect bounds = metrics.boundingRect(QRect(0, 0, width - 24, 10'000), Qt::TextWordWrap, text_);
  return QRect(12, 8, width - 24, bounds.height());
}

int ChannelListRow::heightForWidth(int width) const {
  if (style_ != Style::welcome) return sizeHint().height();
  // Adds 8 px above and 8 px below the text, with a floor of 36. A 30 px text block gives 46, and
  // a 14 px single line gives 36.
  return std::max(36, welcomeTextRect(width).height() + 16);
}

void ChannelListRow::setPlaying(bool playing) {
  playing_ = playing;
  update();
}

void ChannelListRow::setFavorite(bool favorite) {
  favorite_ = favorite;
  update();
}

void ChannelListRow::setIcon(const QImage& icon) {
  icon_ = icon;
  update();
}

// A filled star for a favourite, an outline star otherwise.
QString ChannelListRow::starText() const { return favorite_ ? QStringLiteral("\u2B50") : QStringLiteral("\u2606"); }

// Spans the full row height, so a click anywhere in that column counts as a star click.
QRect ChannelListRow::starRect() const { return QRect(width() - kStarRight - kStarWidth, 0, kStarWidth, height()); }

void ChannelListRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QPalette& colors = palette();
  const QColor label = colors.color(QPalette::WindowText);
  const QColor accent = colors.color(QPalette::Highlight);

  // The hover tint is inset 4 px at the sides and 1 px top and bottom, with rounded corners.
  if (hovered_ && isClickable()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(accent, 0.12));
    painter.drawRoundedRect(rect().adjusted(4, 1, -4, -1), 5, 5);
  }

  painter.setFont(rowFont());
  const QFontMetrics metrics(painter.font());
  // Draws one line between the left and right margins, vertically centred and elided on the right
  // to fit. For example, drawLine(8, 8, ...) on a 320 px row gets 304 px.
  auto drawLine = [&](int left, int right, const QString& text, const QColor& color) {
    painter.setPen(color);
    const QRect box(left, 0, width() - left - right, height());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, box.width()));
  };

  switch (style_) {
    case Style::welcome:
      painter.fillRect(rect(), faded(accent, 0.1));
      painter.setPen(faded(label, 0.6));
      painter.drawText(welcomeTextRect(width()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
      break;
    case Style::sectionLabel:
      drawLine(12, 12, text_, faded(label, 0.6));
      break;
    case Style::countryHeader:
      drawLine(8, 8, text_, label);
      break;
    case Style::localHeader:
      drawLine(20, 12, text_, faded(label, 0.4));
      break;
    case Style::textRow:
      drawLine(8, 8, text_, faded(label, 0.6));
      break;
    case Style::separator:
      painter.setPen(QPen(faded(label, 0.15), 1));
      // The half-pixel offset puts the 1 px line on pixel centres, so it stays crisp: on an 8 px
      // separator it sits at y = 4.5.
      painter.drawLine(QPointF(12, height() / 2.0 + 0.5), QPointF(width() - 12, height() / 2.0 + 0.5));
      break;
    case Style::channel: {
      // The icon box is vertically centred: on a 24 px row its top is at y = 3.
      const QRect iconBox(kIconLeft, (height() - kIconSize) / 2, kIconSize, kIconSize);
      if (!icon_.isNull()) {
        // Scaled in device pixels (36 × 36 at ratio 2), then drawn into the 18 px logical box.
        // Aspect is kept, so a wide logo is centred with space above and below.
        const QImage scaled =
            icon_.scaled(iconBox.size() * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QRectF target(QPointF(0, 0), QSizeF(scaled.size()) / devicePixelRatioF());
        target.moveCenter(QRectF(iconBox).center());
        painter.drawImage(target, scaled);
      }
      // Four spaces stand in for the "▶ " marker, so titles shift little when playback starts.
      const QString title = (playing_ ? QStringLiteral("\u25B6 ") : QStringLiteral("    ")) + text_;
      const int left = kIconLeft + kIconSize + 4;
      // The right margin leaves the star column plus 4 px, so a long title is elided before it
      // reaches the star.
      drawLine(left, kStarRight + kStarWidth + 4, title, playing_ ? accent : label);
      painter.setFont(pixelFont(font(), 11));
      painter.setPen(label);
      // The outline star of a channel that is not a favourite is drawn at 30% opacity.
      painter.setOpacity(favorite_ ? 1.0 : 0.3);
      painter.drawText(starRect(), Qt::AlignCenter, starText());
      break;
    }
  }
}

void ChannelListRow::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the row (a press dragged away) or with another button does nothing.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // On channel rows the star is checked first, so a star click never also plays the channel.
  if (style_ == Style::channel && starRect().contains(event->position().toPoint())) {
    if (onStarClick) onStarClick(starIdentifier);
    return;
  }
  // The handler may rebuild the list and delete this row: nothing after it.
  if (isClickable() && onClick) onClick(identifier);
}

void ChannelListRow::enterEvent(QEnterEvent*) {
  // Hover is recorded for every style; paintEvent only shows it on clickable rows.
  hovered_ = true;
  update();
}

void ChannelListRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

}  // namespace driftdial
