#pragma once
// The dialogs' fonts by face name. Each face maps to a list of families so
// that the glyphs stay Traditional Chinese forms where the face itself is
// not installed (Qt falls back to Japanese forms for an unknown single family).

#include <QFont>
#include <QStringList>

class QWidget;

namespace varnok64 {

inline const QString kFontMingLiU = QStringLiteral("新細明體");
inline const QString kFontJhengHei = QStringLiteral("微軟正黑體");
inline const QString kFontVerdana = QStringLiteral("Verdana");

// The families tried for a face name, the face itself first.
QStringList FontFamiliesFor(const QString& face);

// points * dpi / 72, rounded half away from zero as the platform's multiply-divide does.
int PointsToPixels(int points, int dpi);

// The vertical resolution the dialogs lay out with (the widget's screen, or
// the primary screen, or 96).
int LogicalDpiY(const QWidget* widget);

// A font of the face at a height in pixels (the em height) and weight.
QFont MakePixelFont(const QString& face, int pixels, QFont::Weight weight = QFont::Normal);
// A font of the face at a size in points for the widget's screen.
QFont MakePointFont(const QString& face, int points, QFont::Weight weight, const QWidget* widget);

}  // namespace varnok64
