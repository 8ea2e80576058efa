/*
 * Paints a push button by hand: a one-pixel focus frame while it has focus, a Windows-style bevel
 * that sinks while pressed, then the face in its own background colour and its text centred in its
 * own colour. The colours start as the palette's button colours. A disabled button uses the
 * palette face and a fixed text colour instead.
 */
#include "widgets/button_ex.h"

#include <QtWidgets/qdrawutil.h>

#include <QPainter>

#include "widgets/protected_text.h"

namespace varnok64 {

CButtonEx::CButtonEx(QWidget* parent)
    : QAbstractButton(parent),
      m_crBackground(palette().color(QPalette::Button)),
      m_crText(palette().color(QPalette::ButtonText)) {
  // StrongFocus lets both Tab and a click give the button focus, which paintEvent shows as the
  // outer frame.
  setFocusPolicy(Qt::StrongFocus);
}

QSize CButtonEx::sizeHint() const {
  const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
  // Worked: text 40 by 14 px gives a hint of 56 by 24, leaving 8 px at each side and 5 above and
  // below for the bevel and frame.
  return {text.width() + 16, text.height() + 10};
}

void CButtonEx::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QPalette& pal = palette();
  const QRect client = rect();
  painter.fillRect(client, pal.color(QPalette::Button));
  QRect inner = client;
  if (hasFocus()) {
    painter.setPen(pal.color(QPalette::ButtonText));
    // A 1 px pen's rectangle covers one pixel past its right and bottom edges, so the rectangle is
    // shrunk by one; the bevel then sits one pixel inside the frame.
    painter.drawRect(client.adjusted(0, 0, -1, -1));
    inner = client.adjusted(1, 1, -1, -1);
  }
  qDrawWinButton(&painter, inner, pal, isDown());
  // Inset one more pixel so the bevel's edge lines stay visible around the coloured face.
  painter.fillRect(inner.adjusted(1, 1, -1, -1), isEnabled() ? m_crBackground : pal.color(QPalette::Button));
  painter.setPen(isEnabled() ? m_crText : FromColorRef(0x73ABB1));
  const int shift = isDown() ? 2 : 0;
  const QRect textRect = inner.translated(shift, shift);
  painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

}  // namespace varnok64
