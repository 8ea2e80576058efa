#pragma once
// CSecureStatic: the field that shows what the customer typed on the graphic
// keyboard. Its window text is the protected form of the value; the value is
// revealed only inside painting, one character per cell, optionally tilted by
// random angles, and the buffers that held it are wiped afterwards.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

#include "widgets/static_style.h"

namespace varnok64 {

inline constexpr char16_t kSecureStaticToolTip[] =
    u"請將滑鼠移至此欄位或使用滑鼠右鍵點擊欲輸入之欄位 , 以顯示動態鍵盤";

class CSecureStatic : public QWidget {
  Q_OBJECT

 public:
  // Display modes.
  static constexpr int kProtectedCells = 0;       // protected text, upright Verdana cells
  static constexpr int kProtectedTilted = 1;      // protected text, one tilt per painting
  static constexpr int kPlainCells = 3;           // plain text, the control's font, in cells
  static constexpr int kProtectedEachTilted = 4;  // protected text, every character its own tilt
  static constexpr int kPlainWideRow = 5;         // plain text, 36 cells to a row
  static constexpr int kPlainWhole = 6;           // plain text at once, with the alignment
  static constexpr int kProtectedWhole = 7;       // revealed text at once, with the alignment

  explicit CSecureStatic(QWidget* parent = nullptr, unsigned style = kStaticLeft);

  // Stores the mode, sets the window text and redraws.
  void SetTextAndMode(const QString& text, int mode);
  // The window text: the protected form in the protected modes.
  QString text() const { return text_; }
  int Mode() const { return mode_; }
  void SetBackColor(const QColor& colour);
  QColor BackColor() const { return background_; }
  // The control's font from a description, weight 700 with the bold flag.
  void SetFontBold(const QFont& description);
  // Verdana at 9 points for the screen.
  void SetFontVerdana();
  QFont Font() const { return font_; }
  void SetToolTipEnabled(bool on);

  // Members the owning dialog sets directly.
  bool m_bProtected = false;  // take the display key at m_nKeyOffset (else at 0)
  int m_nKeyOffset = 0;
  int m_nCells = 24;  // character cells per row
  QColor m_crText;
  bool m_bBold = false;
  int m_nOffsetX = 0;
  int m_nOffsetY = 0;
  QIcon m_hIcon;
  unsigned m_nStyle;

  // 16 below 16, 20 for 16..23, 24 for 24..29, the count itself from 30.
  static int NormalizedCells(int cells);
  // Where each of `count` characters goes in a client area of `width`.
  static std::vector<QRect> CellRects(int count, int mode, int cells, int width, int height, int offsetX = 0,
                                      int offsetY = 0);
  // The angles (tenths of a degree) of one character: 20 - (value mod 40).
  static int TiltFromRandom(int value) { return 20 - value % 40; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  int mode_ = 0;
  QColor background_;
  QFont font_;
};

}  // namespace varnok64
