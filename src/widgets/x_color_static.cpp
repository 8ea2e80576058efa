/*
 * Maps static alignment styles to Qt text flags and paints a static text control with its own
 * colours, font and optional icon. Setters store their value and schedule a redraw. paintEvent
 * fills the background, then draws either the icon centred or the text inset by the margins, using
 * flags derived from the stored style.
 */
#include "widgets/x_color_static.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "widgets/fonts.h"

namespace varnok64 {

int StaticTextFlags(unsigned style) {
  int flags = (style & kStaticCenterImage) != 0 ? Qt::AlignVCenter | Qt::TextSingleLine
                                                : Qt::AlignTop | Qt::TextWordWrap;
  // Only the low two bits choose the horizontal alignment, and 3 falls through to left; style
  // 0x201 gives AlignVCenter, TextSingleLine and AlignHCenter.
  if ((style & 3) == kStaticCenter) {
    flags |= Qt::AlignHCenter;
  } else if ((style & 3) == kStaticRight) {
    flags |= Qt::AlignRight;
  } else {
    flags |= Qt::AlignLeft;
  }
  return flags;
}

CXColorStatic::CXColorStatic(QWidget* parent, unsigned style)
    : QWidget(parent),
      m_crTextColor(palette().color(QPalette::ButtonText)),
      style_(style),
      background_(palette().color(QPalette::Button)),
      font_(font()) {}

void CXColorStatic::setText(const QString& text) {
  // Unchanged text schedules no repaint.
  if (text == text_) return;
  text_ = text;
  update();
}

void CXColorStatic::SetStyle(unsigned style) {
  style_ = style;
  update();
}

void CXColorStatic::SetBkColor(const QColor& colour) {
  background_ = colour;
  repaint();
}

void CXColorStatic::SetBold(bool /*on*/) { bold_ = true; }

void CXColorStatic::SetFont(const QString& face, int points, bool redraw) {
  QFont description = font_;
  // A non-empty face starts a fresh font at 1 pixel. The size is then replaced from the points at
  // the widget's logical DPI, never below 1 pixel.
  if (!face.isEmpty()) description = MakePixelFont(face.left(31), 1);
  description.setPixelSize(std::max(1, PointsToPixels(points, LogicalDpiY(this))));
  SetFont(description, redraw);
}

void CXColorStatic::SetFont(const QFont& description, bool redraw) {
  font_ = description;
  font_.setWeight(bold_ ? QFont::Bold : QFont::Normal);
  if (redraw) update();
}

void CXColorStatic::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.save();
  const QRect client = rect();
  painter.fillRect(client, background_);
  if (!m_hIcon.isNull()) {
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    const QRect iconRect(client.center().x() - size / 2 + 1, client.center().y() - size / 2 + 1, size, size);
    m_hIcon.paint(&painter, iconRect);
  } else {
    painter.setFont(font_);
    painter.setPen(m_crTextColor);
    painter.drawText(client.adjusted(m_nLeftMargin, m_nTopMargin, 0, 0), TextFlags(), text_);
  }
  painter.restore();
}

}  // namespace varnok64
