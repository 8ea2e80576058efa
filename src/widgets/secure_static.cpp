/*
 * Paints a text field whose value can be kept in protected form. The Set methods store colour,
 * font, text or mode and call update, and paintEvent does all the drawing. A set icon replaces
 * everything else. Otherwise the protected modes reveal the text only into local strings for one
 * painting. They draw it whole with the style's alignment, or one character per cell, optionally
 * rotated by random tilts, and wipe those strings before returning.
 */
#include "widgets/secure_static.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include "widgets/fonts.h"
#include "widgets/protected_text.h"

namespace varnok64 {
namespace {

constexpr int kRowStep = 14;  // the second row sits this many pixels lower

// Verdana with a cell height of 12 pixels and the given average width.
QFont CellFont(int averageWidth) {
  // This takes two passes. The first measures the height at 12 pixels and rescales so the measured
  // height becomes about 12: a height of 15 gives 12*12/15 = 9 pixels. The second sets the stretch
  // so the average width matches: an average of 6 with 11 wanted gives 183 percent, clamped to
  // 50..200.
  QFont font = MakePixelFont(kFontVerdana, 12);
  const QFontMetrics probe(font);
  if (probe.height() > 0) font.setPixelSize(std::max(1, 12 * 12 / probe.height()));
  const QFontMetrics metrics(font);
  if (metrics.averageCharWidth() > 0)
    font.setStretch(std::clamp(100 * averageWidth / metrics.averageCharWidth(), 50, 200));
  return font;
}

// These are the modes whose text is protected and must be revealed before drawing; every other
// mode, 2 included, draws text_ as it is.
bool RevealsText(int mode) {
  return mode == CSecureStatic::kProtectedCells || mode == CSecureStatic::kProtectedTilted ||
         mode == CSecureStatic::kProtectedEachTilted || mode == CSecureStatic::kProtectedWhole;
}

}  // namespace

CSecureStatic::CSecureStatic(QWidget* parent, unsigned style)
    : QWidget(parent),
      m_crText(palette().color(QPalette::ButtonText)),
      m_nStyle(style),
      background_(palette().color(QPalette::Button)),
      font_(font()) {
  SetToolTipEnabled(true);
}

void CSecureStatic::SetTextAndMode(const QString& text, int mode) {
  mode_ = mode;
  text_ = text;
  update();
}

void CSecureStatic::SetBackColor(const QColor& colour) {
  background_ = colour;
  update();
}

void CSecureStatic::SetFontBold(const QFont& description) {
  font_ = description;
  font_.setWeight(m_bBold ? QFont::Bold : QFont::Normal);
  update();
}

void CSecureStatic::SetFontVerdana() {
  font_ = MakePixelFont(kFontVerdana, PointsToPixels(9, LogicalDpiY(this)),
                        m_bBold ? QFont::Bold : QFont::Normal);
  update();
}

void CSecureStatic::SetToolTipEnabled(bool on) {
  setToolTip(on ? QString::fromUtf16(kSecureStaticToolTip) : QString());
}

int CSecureStatic::NormalizedCells(int cells) {
  if (cells < 16) return 16;
  if (cells < 24) return 20;
  if (cells < 30) return 24;
  return cells;
}

std::vector<QRect> CSecureStatic::CellRects(int count, int mode, int cells, int width, int height,
                                            int offsetX, int offsetY) {
  // The wide row ignores the cell count: it puts 36 characters per row while splitting the width
  // into 31 parts. Other modes leave one spare cell of width, so 18 cells normalize to 20 and a
  // 210-pixel width gives 10-pixel cells.
  const int perRow = mode == kPlainWideRow ? 36 : NormalizedCells(cells);
  const int cellWidth = std::max(1, width / (mode == kPlainWideRow ? 31 : perRow + 1));
  std::vector<QRect> rects;
  rects.reserve(static_cast<std::size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i) {
    // Characters wrap every perRow cells onto a row kRowStep pixels lower; with 20 per row,
    // character 25 lands in row 1, column 5. Each rect keeps the full client height.
    const int row = i / perRow;
    const int column = i % perRow;
    rects.emplace_back(offsetX + column * cellWidth, offsetY + row * kRowStep, cellWidth, height);
  }
  return rects;
}

void CSecureStatic::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRect client = rect();
  // The icon takes the whole control and returns before the background is filled or any text is
  // drawn.
  if (!m_hIcon.isNull()) {
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    m_hIcon.paint(&painter,
                  QRect(client.center().x() - size / 2 + 1, client.center().y() - size / 2 + 1, size, size));
    return;
  }
  painter.fillRect(client, background_);
  if (text_.isEmpty()) return;
  painter.setPen(m_crText);
  painter.setFont(font_);
  const QRect textRect = client.adjusted(m_nOffsetX, m_nOffsetY, 0, 0);

  if (mode_ == kPlainWhole) {
    painter.drawText(textRect, StaticTextFlags(m_nStyle), text_);
    return;
  }

  QString shown;
  if (RevealsText(mode_)) {
    // The display key starts at m_nKeyOffset only when m_bProtected is set, otherwise at 0.
    SecureBytes revealed = RevealForPainting(text_, m_bProtected ? m_nKeyOffset : 0);
    shown = Utf16BytesToQString(revealed);
  } else {
    shown = text_;
  }

  if (mode_ == kProtectedWhole) {
    painter.drawText(textRect, StaticTextFlags(m_nStyle), shown);
    // shown holds the revealed value here, so it is wiped before this early return.
    WipeQString(shown);
    return;
  }

  // One character per cell. Mode 2 (not used by the dialogs) draws like mode 3.
  const int tilt = mode_ == kProtectedTilted ? TiltFromRandom(PaintingRandomByte()) : 0;
  if (mode_ == kProtectedCells) painter.setFont(CellFont(11));
  if (mode_ == kProtectedTilted || mode_ == kProtectedEachTilted) painter.setFont(CellFont(10));
  // The rect list is exactly as long as shown, so cells[i] below always stays in range.
  const std::vector<QRect> cells = CellRects(static_cast<int>(shown.size()), mode_, m_nCells, client.width(),
                                             client.height(), m_nOffsetX, m_nOffsetY);
  QString one(1, QChar(u'\0'));  // the one character drawn; wiped with the text
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const QRect& cell = cells[static_cast<std::size_t>(i)];
    // Mode 1 shares one tilt drawn once per painting, while mode 4 draws a fresh escapement and
    // orientation per character. For a non-negative random value TiltFromRandom gives 20 down to
    // -19 tenths of a degree.
    int escapement = tilt;
    int orientation = tilt;
    if (mode_ == kProtectedEachTilted) {
      escapement = TiltFromRandom(PaintingRandomByte());
      orientation = TiltFromRandom(PaintingRandomByte());
    }
    one[0] = shown.at(i);
    // Untilted characters are centred in their cell directly, without saving or transforming the
    // painter.
    if (escapement == 0 && orientation == 0) {
      painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, one);
    } else {
      // The glyph turns by the orientation; the escapement lifts or lowers it
      // as a baseline turned by that angle would.
      painter.save();
      // Escapement is in tenths of a degree: 20 (2 degrees) in a 10-pixel cell gives -sin(2°)*5,
      // about 0.17 pixels upward.
      const double lift = -std::sin(escapement * M_PI / 1800.0) * cell.width() / 2.0;
      painter.translate(cell.center().x() + 0.5, cell.center().y() + 0.5 + lift);
      // Qt rotates clockwise with y pointing down, so the angle is negated to turn positive
      // orientations counterclockwise.
      painter.rotate(-orientation / 10.0);
      painter.drawText(QRect(-cell.width() / 2, -cell.height() / 2, cell.width(), cell.height()),
                       Qt::AlignCenter | Qt::TextSingleLine, one);
      painter.restore();
    }
  }
  // Both the one-character buffer and the revealed string are wiped before painting ends.
  WipeQString(one);
  WipeQString(shown);
}

}  // namespace varnok64
