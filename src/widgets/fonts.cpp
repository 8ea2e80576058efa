/*
 * Turns the dialogs' face names into fonts. FontFamiliesFor gives the face plus fallback families,
 * PointsToPixels and LogicalDpiY turn a point size into pixels for a screen, and MakePixelFont
 * builds the font from the family list and pixel size. MakePointFont chains these steps in that
 * order.
 */
#include "widgets/fonts.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace varnok64 {

QStringList FontFamiliesFor(const QString& face) {
  if (face == kFontMingLiU) {
    return {kFontMingLiU, QStringLiteral("PMingLiU"), QStringLiteral("AR PL UMing TW"),
            QStringLiteral("Noto Sans CJK TC")};
  }
  if (face == kFontJhengHei) {
    return {kFontJhengHei, QStringLiteral("Microsoft JhengHei"), QStringLiteral("Noto Sans CJK TC")};
  }
  if (face == kFontVerdana) return {kFontVerdana, QStringLiteral("DejaVu Sans")};
  // An empty face gives no list, so MakePixelFont keeps QFont's default family.
  if (face.isEmpty()) return {};
  // Any other face: itself, then a Traditional Chinese family for the glyphs it lacks.
  return {face, QStringLiteral("Noto Sans CJK TC")};
}

int PointsToPixels(int points, int dpi) {
  // The product is taken in 64 bits so a large points times dpi cannot overflow int before the
  // division.
  const long long product = static_cast<long long>(points) * dpi;
  const long long half = 36;
  // Adding half the divisor rounds: 9 pt at 96 dpi is 864, and (864 + 36) / 72 = 12 px; 10 pt is
  // 960, and 996 / 72 = 13. Integer division truncates toward zero, so a negative product
  // subtracts 36 to mirror this.
  return static_cast<int>(product >= 0 ? (product + half) / 72 : (product - half) / 72);
}

int LogicalDpiY(const QWidget* widget) {
  if (widget != nullptr) return widget->logicalDpiY();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Rounds the screen's fractional DPI to the nearest integer, for example 95.6 to 96.
    return static_cast<int>(screen->logicalDotsPerInchY() + 0.5);
  }
  return 96;
}

QFont MakePixelFont(const QString& face, int pixels, QFont::Weight weight) {
  QFont font;
  const QStringList families = FontFamiliesFor(face);
  if (!families.isEmpty()) font.setFamilies(families);
  // A size of zero or less becomes 1 px so the font always gets a positive pixel size.
  font.setPixelSize(pixels > 0 ? pixels : 1);
  font.setWeight(weight);
  font.setItalic(false);
  font.setUnderline(false);
  return font;
}

QFont MakePointFont(const QString& face, int points, QFont::Weight weight, const QWidget* widget) {
  return MakePixelFont(face, PointsToPixels(points, LogicalDpiY(widget)), weight);
}

}  // namespace varnok64
