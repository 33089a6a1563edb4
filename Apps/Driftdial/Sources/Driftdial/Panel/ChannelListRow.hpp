#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

namespace driftdial {

// One row of the panel's channel list, painted in one widget so a rebuild of
// several hundred rows stays within a frame. A channel row shows its icon,
// title and star; headers and text rows show one line; the welcome banner
// wraps. Texts are drawn as they are: an "&" in a name is never a mnemonic.
//
// Main thread. onClick and onStarClick are called with the row's identifiers
// and must not outlive what they capture (the panel holds itself weakly).
class ChannelListRow : public QWidget {
 public:
  enum class Style { welcome, sectionLabel, countryHeader, localHeader, channel, separator, textRow };

  ChannelListRow(Style style, QString text, QWidget* parent = nullptr);

  Style style() const { return style_; }
  const QString& text() const { return text_; }

  // Channel rows: "<code>|<id>" for the title, "fav|<id>" for the star.
  // Country headers: the code.
  QString identifier;
  QString starIdentifier;

  // Channel rows only.
  void setPlaying(bool playing);
  bool isPlaying() const { return playing_; }
  void setFavorite(bool favorite);
  bool isFavorite() const { return favorite_; }
  void setIcon(const QImage& icon);
  bool hasIcon() const { return !icon_.isNull(); }
  QString starText() const;
  QRect starRect() const;

  std::function<void(const QString& identifier)> onClick;
  std::function<void(const QString& starIdentifier)> onStarClick;

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return style_ == Style::welcome; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool isClickable() const;
  QFont rowFont() const;
  QRect welcomeTextRect(int width) const;

  Style style_;
  QString text_;
  bool playing_ = false;
  bool favorite_ = false;
  bool hovered_ = false;
  QImage icon_;
};

}  // namespace driftdial
