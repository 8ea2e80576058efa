// The colour static, the shaded and owner-drawn buttons and the protected field.
#include <gtest/gtest.h>

#include <QTest>

#include "dialog_fixtures.h"
#include "widgets/button_ex.h"
#include "widgets/fonts.h"
#include "widgets/protected_text.h"
#include "widgets/secure_static.h"
#include "widgets/x_color_static.h"
#include "widgets/x_shade_button.h"

namespace varnok64 {
namespace {

// Protects clear text for a field at the given key offset through the fixture. A refusal fails the
// current test and returns an empty string, so the caller's comparison fails too.
QString Protect(const QString& clear, int offset) {
  const std::optional<QString> text = testing::ProtectForField(clear, offset);
  EXPECT_TRUE(text.has_value()) << "ProtectText refused the text";
  return text.value_or(QString());
}

// Columns [from, to) of an image that hold a pixel other than `background`.
bool HasInk(const QImage& image, int from, int to, QRgb background) {
  // Columns are clamped to the image, so a range that reaches past either edge only checks the
  // columns that exist.
  for (int x = std::max(0, from); x < std::min(image.width(), to); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixel(x, y) != background) return true;
    }
  }
  return false;
}

// Converting to 32-bit RGB makes pixel() values and whole-image comparisons line up with qRgb
// colours.
QImage Grab(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Checks the fallback family lists for each named font, and the point-to-pixel conversion at two
// resolutions.
TEST(Fonts, FamiliesKeepTraditionalChineseGlyphsAndPointsRoundLikeMulDiv) {
  EXPECT_EQ(FontFamiliesFor(kFontMingLiU),
            (QStringList{kFontMingLiU, "PMingLiU", "AR PL UMing TW", "Noto Sans CJK TC"}));
  EXPECT_EQ(FontFamiliesFor(kFontJhengHei),
            (QStringList{kFontJhengHei, "Microsoft JhengHei", "Noto Sans CJK TC"}));
  EXPECT_EQ(FontFamiliesFor(kFontVerdana), (QStringList{"Verdana", "DejaVu Sans"}));
  const struct {
    int points, dpi, pixels;
  } cases[] = {{9, 96, 12}, {10, 96, 13}, {14, 96, 19}, {18, 96, 24}, {10, 120, 17}, {0, 96, 0}};
  // Pixels are points times dpi over 72, rounded to nearest. For example, 10 pt at 96 dpi is
  // 960/72 = 13.33, giving 13; 14 pt is 18.67, giving 19; 10 pt at 120 dpi is 16.67, giving 17.
  for (const auto& c : cases)
    EXPECT_EQ(PointsToPixels(c.points, c.dpi), c.pixels) << c.points << "@" << c.dpi;
}

// Checks the alignment flags each static style produces, then draws a label to show where the text
// lands.
TEST(ColorStatic, StyleGivesTheTextFlagsAndTheTextLandsThere) {
  const struct {
    unsigned style;
    int flags;
  } cases[] = {
      {kStaticLeft, Qt::AlignTop | Qt::TextWordWrap | Qt::AlignLeft},
      {kStaticCenter, Qt::AlignTop | Qt::TextWordWrap | Qt::AlignHCenter},
      {kStaticRight | kStaticCenterImage, Qt::AlignVCenter | Qt::TextSingleLine | Qt::AlignRight},
      {kStaticCenterImage, Qt::AlignVCenter | Qt::TextSingleLine | Qt::AlignLeft},
  };
  // Without the centre-image bit, text is top-aligned and word-wrapped. With it, text is
  // vertically centred on one line. The horizontal bits pick left, centre or right.
  for (const auto& c : cases) EXPECT_EQ(StaticTextFlags(c.style), c.flags) << c.style;

  // Single-line, vertically centred, right-aligned: the ink sits at the right, mid-height.
  CXColorStatic label(nullptr, kStaticRight | kStaticCenterImage);
  // In a 200 by 60 white label, the two digits at 10 pt Verdana must all fall within the rightmost
  // 50 pixels.
  label.resize(200, 60);
  label.SetBkColor(Qt::white);
  label.m_crTextColor = Qt::black;
  label.SetFont(kFontVerdana, 10);
  label.setText(QStringLiteral("88"));
  const QImage image = Grab(label);
  const QRgb white = qRgb(255, 255, 255);
  EXPECT_FALSE(HasInk(image, 0, 150, white));
  EXPECT_TRUE(HasInk(image, 170, 200, white));
  // Both 15-pixel bands at the top and bottom stay white, which shows the text is centred in the
  // 60-pixel height.
  EXPECT_FALSE(HasInk(image.copy(0, 0, 200, 15), 0, 200, white));
  EXPECT_FALSE(HasInk(image.copy(0, 45, 200, 15), 0, 200, white));

  // Bold is turned on by SetBold and applied by the next font.
  label.SetBold(false);
  // An empty family name still applies the size, converted through PointsToPixels at the label's
  // vertical dpi.
  label.SetFont(QString(), 12);
  EXPECT_EQ(label.Font().weight(), QFont::Bold);
  EXPECT_EQ(label.Font().pixelSize(), PointsToPixels(12, label.logicalDpiY()));
}

// Checks radio exclusion within a group, checkbox toggling, push buttons refusing a check, and the
// two-state tooltip.
TEST(ShadeButton, RadioGroupsCheckboxesAndPushButtons) {
  QWidget dialog;
  CxShadeButton a(&dialog), b(&dialog), c(&dialog), other(&dialog), box(&dialog), push(&dialog);
  // Four radio buttons: a, b and c stay in the default group, and other is moved to group 1.
  for (CxShadeButton* radio : {&a, &b, &c, &other}) radio->m_nCheckMode = CxShadeButton::kRadioButton;
  other.SetGroup(1);
  box.m_nCheckMode = CxShadeButton::kCheckBox;
  for (CxShadeButton* button : {&a, &b, &c, &other, &box, &push}) button->resize(40, 20);

  // Checking a after other leaves both checked, because they sit in different groups.
  other.SetCheck(true);
  a.SetCheck(true);
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_FALSE(a.GetCheck());
  EXPECT_TRUE(b.GetCheck());
  EXPECT_TRUE(other.GetCheck()) << "another group keeps its check";
  b.setFocus();
  // The space key sent straight to c checks it and unchecks b, which is in the same group.
  QTest::keyClick(&c, Qt::Key_Space);
  EXPECT_TRUE(c.GetCheck());
  EXPECT_FALSE(b.GetCheck());
  QTest::mouseClick(&c, Qt::LeftButton);
  EXPECT_TRUE(c.GetCheck()) << "a radio button stays checked when clicked again";

  // A checkbox flips its state on each click.
  QTest::mouseClick(&box, Qt::LeftButton);
  EXPECT_TRUE(box.GetCheck());
  QTest::mouseClick(&box, Qt::LeftButton);
  EXPECT_FALSE(box.GetCheck());

  // A plain push button ignores both SetCheck and clicks; its check stays false.
  push.SetCheck(true);
  EXPECT_FALSE(push.GetCheck());
  QTest::mouseClick(&push, Qt::LeftButton);
  EXPECT_FALSE(push.GetCheck());

  box.SetToolTipText(QStringLiteral("normal"), QStringLiteral("checked"));
  EXPECT_EQ(box.toolTip(), QStringLiteral("normal"));
  // Once checked, the box shows the checked text as its tooltip.
  box.SetCheck(true);
  EXPECT_EQ(box.toolTip(), QStringLiteral("checked"));
  box.SetToolTipText(QStringLiteral("normal"));
  EXPECT_EQ(box.toolTip(), QStringLiteral("normal")) << "an empty checked text shows the normal one";
}

TEST(ShadeButton, FacesArePalettisedShadedAndTintedPerButton) {
  const struct {
    QSize size;
    QSize row, column;
  } sizes[] = {{{1, 1}, {1, 1}, {1, 1}}, {{60, 30}, {51, 1}, {1, 22}}, {{9, 8}, {1, 1}, {1, 1}}};
  // Each case gives a button size and the expected focus row and column sizes. The row is width
  // minus 9 by 1, and the column is 1 by height minus 8, each at least 1. So 60x30 gives 51x1 and
  // 1x22, while 9x8 gives 1x1.
  for (const auto& s : sizes) {
    CxShadeButton button;
    button.resize(s.size);
    // The same shade parameters are used for every size, so only the size changes the faces.
    button.SetShade(CxShadeButton::kShadeSoft, 8, 20, 5, FromColorRef(0x0000FF), 20, 0, 0);
    for (const QImage* face : {&button.NormalFace(), &button.HoverFace(), &button.PressedFace(),
                               &button.DisabledFace(), &button.FocusRow(), &button.FocusColumn()}) {
      // Every face and focus image is 8-bit indexed with a full 256-entry palette.
      EXPECT_EQ(face->format(), QImage::Format_Indexed8);
      EXPECT_EQ(face->colorCount(), 256);
    }
    EXPECT_EQ(button.NormalFace().size(), s.size);
    EXPECT_EQ(button.FocusRow().size(), s.row);
    EXPECT_EQ(button.FocusColumn().size(), s.column);
  }

  CxShadeButton wide, tinted;
  for (CxShadeButton* button : {&wide, &tinted}) button->resize(200, 10);
  wide.SetShade(CxShadeButton::kShadeSoft, 8, 20, 5, FromColorRef(0xF5DB89), 20, 0, 0);
  // The tinted button differs from the wide one only in the last two arguments.
  tinted.SetShade(CxShadeButton::kShadeSoft, 8, 20, 5, FromColorRef(0xF5DB89), 20, 15, 31);
  const QImage& face = wide.NormalFace();
  // Light at the left, dark at the right; the grain never wraps the lightest
  // column round to the darkest entries.
  for (int y = 0; y < face.height(); ++y) {
    // On every row, column 0 keeps an index of at least 240 and column 199 at most 24.
    EXPECT_GE(face.pixelIndex(0, y), 240);
    EXPECT_LE(face.pixelIndex(199, y), 24);
  }
  // The normal and disabled faces share one palette, and the hover and pressed faces share
  // another.
  EXPECT_EQ(face.colorTable(), wide.DisabledFace().colorTable());
  EXPECT_NE(face.colorTable(), wide.HoverFace().colorTable());
  EXPECT_EQ(wide.HoverFace().colorTable(), wide.PressedFace().colorTable());
  // The noise values give each key its own colour.
  EXPECT_NE(face.colorTable()[128], tinted.NormalFace().colorTable()[128]);
  // For this base colour and these values, entry 128 keeps its blue channel while the tint changes
  // the others.
  EXPECT_EQ(qBlue(face.colorTable()[128]), qBlue(tinted.NormalFace().colorTable()[128]));
}

TEST(ShadeButton, ProtectedCaptionDrawsLikeThePlainOne) {
  CxShadeButton button;
  button.resize(40, 30);
  button.SetTextFont(kFontVerdana, 16, 700);
  button.SetShade(CxShadeButton::kShadeSoft, 8, 20, 5, FromColorRef(0x0000FF), 20, 3, 4);
  // Caption mode 1 draws the text as given. Mode 0 with key offset 13 reveals the protected form
  // before drawing it.
  button.m_nCaptionMode = 1;
  button.setText(QStringLiteral("7"));
  const QImage plain = Grab(button);
  button.m_nCaptionMode = 0;
  button.m_nKeyOffset = 13;
  button.setText(Protect(QStringLiteral("7"), 13));
  // One protected character becomes 12 characters of text, the same length the static test gets
  // for two characters.
  EXPECT_EQ(button.text().size(), 12);
  // The two grabs must match pixel for pixel.
  EXPECT_EQ(Grab(button), plain);
}

TEST(ButtonEx, DrawsItsColoursAndGreysWhenDisabled) {
  CButtonEx button;
  button.resize(80, 24);
  button.SetBkColor(QColor(254, 237, 226));
  button.setText(QStringLiteral("確定"));
  QImage image = Grab(button);
  // Pixel (6,12) is expected to show the background colour set on the button.
  EXPECT_EQ(image.pixel(6, 12), qRgb(254, 237, 226));
  button.setEnabled(false);
  image = Grab(button);
  // When disabled, the same pixel takes the palette's button colour instead of the custom
  // background.
  EXPECT_EQ(image.pixel(6, 12), button.palette().color(QPalette::Button).rgb());
}

TEST(SecureStatic, CellsPerRowAndPlaces) {
  const struct {
    int cells, normalized;
  } counts[] = {{0, 16},  {10, 16}, {15, 16}, {16, 20}, {23, 20},
                {24, 24}, {25, 24}, {29, 24}, {30, 30}, {40, 40}};
  // Counts below 16 become 16; 16 to 23 become 20; 24 to 29 become 24; 30 and above stay as given.
  // For example, 25 gives 24 and 40 gives 40.
  for (const auto& c : counts) EXPECT_EQ(CSecureStatic::NormalizedCells(c.cells), c.normalized) << c.cells;

  // 24 cells in 250 pixels: 10 pixels each; the 25th character starts the second row 14 pixels lower.
  auto rects = CSecureStatic::CellRects(26, CSecureStatic::kProtectedCells, 24, 250, 20);
  // 250/24 truncates to 10, so the cells cover 240 pixels and the last 10 stay unused. Rows
  // overlap, since the 14-pixel pitch is less than the 20-pixel height.
  EXPECT_EQ(rects[0], QRect(0, 0, 10, 20));
  EXPECT_EQ(rects[23], QRect(230, 0, 10, 20));
  EXPECT_EQ(rects[24], QRect(0, 14, 10, 20));
  // Mode 5: the width divided by 31, 36 cells to a row.
  rects = CSecureStatic::CellRects(37, CSecureStatic::kPlainWideRow, 24, 310, 20, 2, 1);
  // 310/31 gives 10-pixel cells, with the origin moved by (2, 1). Cell 35 is at 2 + 35*10 = 352,
  // and cell 36 wraps to x 2, y 1 + 14 = 15.
  EXPECT_EQ(rects[35], QRect(2 + 350, 1, 10, 20));
  EXPECT_EQ(rects[36], QRect(2, 15, 10, 20));

  const struct { int random, tilt; } tilts[] = {{0, 20}, {20, 0}, {39, -19}, {40, 20}, {255, 5}};
  // The value is taken modulo 40, and the tilt is 20 minus that. So 39 gives -19, 40 wraps back to
  // 20, and 255 (15 modulo 40) gives 5.
  for (const auto& t : tilts) EXPECT_EQ(CSecureStatic::TiltFromRandom(t.random), t.tilt);
}

TEST(SecureStatic, RevealsOnlyWhilePaintingInTheModesCells) {
  const QRgb white = qRgb(255, 255, 255);
  CSecureStatic field;
  field.resize(250, 20);
  field.SetBackColor(Qt::white);
  field.m_crText = Qt::black;
  field.SetFontVerdana();
  EXPECT_EQ(field.toolTip(), QString::fromUtf16(kSecureStaticToolTip));

  // Mode 0: the window text is the protected form; 1 and 2 appear in the first two cells.
  const QString protectedText = Protect(QStringLiteral("12"), 0);
  // Two characters at offset 0 become 12 characters of protected text.
  EXPECT_EQ(protectedText.size(), 12);
  field.SetTextAndMode(protectedText, CSecureStatic::kProtectedCells);
  EXPECT_EQ(field.text(), protectedText);
  QImage image = Grab(field);
  EXPECT_TRUE(HasInk(image, 0, 10, white));
  EXPECT_TRUE(HasInk(image, 10, 20, white));
  // Nothing is drawn past the second cell, so the rest of the field stays background.
  EXPECT_FALSE(HasInk(image, 20, 250, white));

  // Modes 1 and 4 (tilted) use the same cells.
  for (int mode : {CSecureStatic::kProtectedTilted, CSecureStatic::kProtectedEachTilted}) {
    field.SetTextAndMode(protectedText, mode);
    image = Grab(field);
    EXPECT_TRUE(HasInk(image, 0, 20, white)) << mode;
    // Tilted glyphs may reach up to two pixels past the second cell, so the blank check starts at
    // 22.
    EXPECT_FALSE(HasInk(image, 22, 250, white)) << mode;
  }

  // Mode 3: plain text, four stars in four cells.
  field.SetTextAndMode(QStringLiteral("****"), CSecureStatic::kPlainCells);
  image = Grab(field);
  for (int cell = 0; cell < 4; ++cell) EXPECT_TRUE(HasInk(image, cell * 10, cell * 10 + 10, white)) << cell;
  // Cells beyond the fourth stay empty.
  EXPECT_FALSE(HasInk(image, 40, 250, white));

  // Mode 7 draws the revealed text exactly as mode 6 draws the plain text;
  // with the protected flag the key is taken at the offset.
  field.m_bProtected = true;
  field.m_nKeyOffset = 21;
  field.SetTextAndMode(QStringLiteral("0123-4567"), CSecureStatic::kPlainWhole);
  const QImage plain = Grab(field);
  field.SetTextAndMode(Protect(QStringLiteral("0123-4567"), 21), CSecureStatic::kProtectedWhole);
  // The protected-whole grab must equal the plain-whole grab pixel for pixel.
  EXPECT_EQ(Grab(field), plain);
  // Text that does not reveal draws nothing but the background.
  field.SetTextAndMode(QStringLiteral("not base64!"), CSecureStatic::kProtectedCells);
  EXPECT_FALSE(HasInk(Grab(field), 0, 250, white));
}

}  // namespace
}  // namespace varnok64
