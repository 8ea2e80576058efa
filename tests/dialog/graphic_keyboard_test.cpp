// The keyboard's Qt view: protected key captions revealed only by painting,
// clicks typed into the model, and the keys, radios and hint of the active field.
#include "dialogs/graphic_keyboard.h"

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "crypto/protect.h"
#include "ui/graphic_keyboard_view.h"
#include "widgets/x_color_static.h"
#include "widgets/x_shade_button.h"

namespace varnok64 {
namespace {

// Copies the caption's UTF-16 units into a WString and unprotects them with RevealText at the
// given offset. Only a result of exactly two bytes is accepted, and its first byte is the
// character; any other length gives '?', so a wrong caption or offset makes the comparison fail.
char Revealed(const QString& caption, int offset) {
  const WString text(reinterpret_cast<const char16_t*>(caption.utf16()),
                     static_cast<std::size_t>(caption.size()));
  const SecureBytes plain = RevealText(text, offset);
  return plain.size() == 2 ? static_cast<char>(plain[0]) : '?';
}

// Reveals a key with that button's own m_nKeyOffset, so the result is right only if the view
// paired each protected caption with its matching offset.
char KeyChar(const CGraphicKeyboardView& view, int key) {
  return Revealed(view.Key(key)->text(), view.Key(key)->m_nKeyOffset);
}

// Converting both grabs to RGB32 lets two images be compared pixel by pixel whatever format grab
// returns.
QImage Grab(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(GraphicKeyboardView, KeysHoldProtectedCaptionsThatOnlyPaintingReveals) {
  CGraphicKeyboard model;
  CGraphicKeyboardView view(model);
  // Caption mode 1 is the clear-caption mode the next loop switches to, so no key may start in it;
  // the offset check ties each button to the model's KeyOffset for the same index.
  for (int key = 0; key < kKeyboardCharacterKeys; ++key) {
    CxShadeButton* button = view.Key(key);
    ASSERT_NE(button, nullptr);
    EXPECT_NE(button->m_nCaptionMode, 1);
    EXPECT_EQ(button->text().size(), 12) << "the window text is the protected form";
    EXPECT_EQ(button->m_nKeyOffset, model.KeyOffset(key));
  }
  // A key paints exactly what the same button paints with its clear caption.
  for (int key : {0, 9, 10, 35}) {
    CxShadeButton* button = view.Key(key);
    const QImage painted = Grab(*button);
    const QString protectedText = button->text();
    // In mode 1 the revealed character must paint the identical image. The control caption comes
    // from key (key + 1) % 10 (key 9 uses key 0's character, key 35 uses key 6's), so the equality
    // is not trivially true.
    button->m_nCaptionMode = 1;
    button->setText(QString(QChar(KeyChar(view, key))));
    EXPECT_EQ(Grab(*button), painted) << "key " << key;
    button->setText(QString(QChar(KeyChar(view, (key + 1) % 10))));
    EXPECT_NE(Grab(*button), painted) << "another caption paints differently";
    // Mode 0 and the protected text are put back before the next key, leaving every button as the
    // view built it.
    button->m_nCaptionMode = 0;
    button->setText(protectedText);
  }
}

TEST(GraphicKeyboardView, ClicksTypeCorrectAndClearTheActiveField) {
  CGraphicKeyboard model;
  model.SetFields({{u'3', u'0', 4, 0}}, 0);
  CGraphicKeyboardView view(model);
  // Each of the three clicks must emit Changed exactly once, giving the count of 3 checked below.
  QSignalSpy changed(&view, &CGraphicKeyboardView::Changed);
  std::string expected;
  for (int key : {3, 1, 4}) {
    QTest::mouseClick(view.Key(key), Qt::LeftButton);
    expected += KeyChar(view, key);
  }
  const SecureBytes typed = model.ReadField(0);
  EXPECT_EQ(std::string(typed.begin(), typed.end()), expected);
  EXPECT_EQ(changed.count(), 3);
  // Correct removes one of the three typed characters (3 → 2); Clear then empties the field (2 →
  // 0).
  QTest::mouseClick(static_cast<QAbstractButton*>(view.Control(kKeyboardCorrectId)), Qt::LeftButton);
  EXPECT_EQ(model.Count(0), 2);
  QTest::mouseClick(static_cast<QAbstractButton*>(view.Control(kKeyboardClearId)), Qt::LeftButton);
  EXPECT_EQ(model.Count(0), 0);
}

TEST(GraphicKeyboardView, ShowsTheKeysRadiosAndHintOfTheActiveField) {
  CGraphicKeyboard model;
  // The four fields give the four rows of the table below: digits only, digits with radios, digits
  // with letters, and no keys with the drop-down hint.
  model.SetFields({{u'3', u'0'}, {u'3', u'3'}, {u'7', u'7'}, {u'0', u'0'}}, 0);
  CGraphicKeyboardView view(model);
  auto hint = [&] { return static_cast<CXColorStatic*>(view.Control(kKeyboardHintId))->text(); };
  auto visible = [&](int id) { return !view.Control(id)->isHidden(); };

  const struct {
    int field;
    bool digits, letters, radios;
    const char16_t* hint;
  } cases[] = {{0, true, false, false, kKeyboardHintGraphic},
               {1, true, false, true, kKeyboardHintGraphic},
               {2, true, true, false, kKeyboardHintGraphic},
               {3, false, false, false, kKeyboardHintDropDown}};
  for (const auto& c : cases) {
    model.Activate(c.field);
    // Activate changes only the model; Sync makes the view show the new field's keys, radios and
    // hint before they are checked.
    view.Sync();
    EXPECT_EQ(visible(kKeyboardFirstDigitId), c.digits) << c.field;
    EXPECT_EQ(visible(kKeyboardCorrectId), c.digits) << c.field;
    EXPECT_EQ(visible(kKeyboardFirstLetterId + 25), c.letters) << c.field;
    EXPECT_EQ(visible(kKeyboardCaseId), c.letters) << c.field;
    EXPECT_EQ(visible(kKeyboardOrdinaryRadioId), c.radios) << c.field;
    EXPECT_EQ(hint(), QString::fromUtf16(c.hint)) << c.field;
  }

  // The radios switch field 1 to the edit box and back.
  model.Activate(1);
  view.Sync();
  auto* ordinary = static_cast<QRadioButton*>(view.Control(kKeyboardOrdinaryRadioId));
  auto* graphic = static_cast<QRadioButton*>(view.Control(kKeyboardGraphicRadioId));
  EXPECT_TRUE(graphic->isChecked());
  // No Sync is called here. Clicking a radio updates both the model's graphic flag and the view
  // (digit keys, hint) by itself, and clicking the other radio restores them.
  QTest::mouseClick(ordinary, Qt::LeftButton);
  EXPECT_FALSE(model.GraphicFlag(1));
  EXPECT_FALSE(visible(kKeyboardFirstDigitId));
  EXPECT_EQ(hint(), QString::fromUtf16(kKeyboardHintOrdinary));
  QTest::mouseClick(graphic, Qt::LeftButton);
  EXPECT_TRUE(model.GraphicFlag(1));
  EXPECT_TRUE(visible(kKeyboardFirstDigitId));

  // The case key on the field with all keys: small letters, digits unchanged.
  model.Activate(2);
  view.Sync();
  const char digit = KeyChar(view, 0);
  const char capital = KeyChar(view, 10);
  QTest::mouseClick(static_cast<QAbstractButton*>(view.Control(kKeyboardCaseId)), Qt::LeftButton);
  // The case key shifts a letter by 32 (for example 'A' 65 becomes 'a' 97) but leaves digit key 0
  // alone. The case button itself stays checked.
  EXPECT_EQ(KeyChar(view, 10), capital + 32);
  EXPECT_EQ(KeyChar(view, 0), digit);
  EXPECT_TRUE(static_cast<CxShadeButton*>(view.Control(kKeyboardCaseId))->GetCheck());
}

}  // namespace
}  // namespace varnok64
