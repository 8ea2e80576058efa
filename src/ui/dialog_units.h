#pragma once
// Dialog units of the templates to pixels, from the dialog font's metrics:
// a horizontal unit is a quarter of the average character width, a vertical
// unit an eighth of the character height.

#include <QFont>
#include <QRect>

namespace varnok64 {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& dialogFont);
  DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}

  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;
  int BaseX() const { return baseX_; }
  int BaseY() const { return baseY_; }

 private:
  int baseX_;
  int baseY_;
};

}  // namespace varnok64
