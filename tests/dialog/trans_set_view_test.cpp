// The CTransSet view: what each KeyType shows and where, and the customer's
// clicks and keys reaching the model through the widgets.
#include "ui/trans_set_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "ui/qt_customer_ui.h"
#include "widgets/secure_static.h"
#include "widgets/x_color_static.h"

namespace varnok64 {
namespace {

// Builds a descriptor with the given KeyType and a TimeOut of 61. The designated list holds the
// given text, the common list is empty and the other list has two entries; this is why the second
// source radio is disabled and the third combo holds 2 items.
WString Descriptor(int keyType, const WString& designated) {
  return u"<KeyType>" + Widen(std::to_string(keyType)) +
         u"</KeyType><TimeOut>61</TimeOut>"
         u"<AtmNode Name=\"約定帳號\">" +
         designated +
         u"</AtmNode><AtmNode Name=\"常用帳號\"></AtmNode>"
         u"<AtmNode Name=\"其它帳號\">測試銀行%%012;;本行%%998</AtmNode>";
}

TEST(TransSetView, KeyTypesShowTheirKeyboardsAndCloseTheRadioRow) {
  struct Case {
    int keyType;
    bool field;
    bool edit;
    bool radios;
  };
  // Each case gives what its KeyType shows: 0 the digit field only, 2 the edit only, 3 the field
  // and radio row, 5 the edit and radio row.
  const Case cases[] = {
      {0, true, false, false}, {2, false, true, false}, {3, true, false, true}, {5, false, true, true}};
  int compactKeyTop = 0;
  int fullKeyTop = 0;
  int rowHeight = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyType);
    CTransSet model(Descriptor(c.keyType, u"薪轉%%0120||0000111122223333"), std::nullopt, std::nullopt, 0);
    // The registered factory must return a CTransSetView, since the cast below relies on it.
    auto view = MakeDialogView(model);  // registered for the customer interface
    ASSERT_NE(view, nullptr);
    auto& v = static_cast<CTransSetView&>(*view);
    ASSERT_TRUE(v.Start());
    EXPECT_EQ(v.Control(kTransSetDigitField)->isHidden(), !c.field);
    EXPECT_EQ(v.Control(kTransSetFirstDigitKey)->isHidden(), !c.field);
    EXPECT_EQ(v.Control(kTransSetAccountEdit)->isHidden(), !c.edit);
    EXPECT_EQ(v.Control(kTransSetGraphicRadio)->isHidden(), !c.radios);
    EXPECT_TRUE(static_cast<QRadioButton*>(v.Control(kTransSetSourceRadio))->isChecked());
    EXPECT_FALSE(v.Control(kTransSetSourceRadio + 1)->isEnabled());  // empty list
    EXPECT_EQ(static_cast<QComboBox*>(v.Control(kTransSetCombos[2]))->count(), 2);
    EXPECT_EQ(static_cast<QRadioButton*>(v.Control(kTransSetSourceRadio))->text(),
              QStringLiteral("約定帳號"));
    (c.radios ? fullKeyTop : compactKeyTop) = v.Control(kIdOk)->y();
    rowHeight = v.Units().Y(14);
    // The countdown label appears with the last minute.
    EXPECT_TRUE(v.Control(kTransSetCountdown)->isHidden());
    // With TimeOut 61, ten timer expiries show the label with 59 seconds left.
    for (int i = 0; i < 10; ++i) v.TimerElapsed(kTransSetTimer);
    EXPECT_FALSE(v.Control(kTransSetCountdown)->isHidden());
    EXPECT_EQ(static_cast<CXColorStatic*>(v.Control(kTransSetCountdown))->text(),
              QStringLiteral(" 59 秒後自動登出"));
  }
  EXPECT_EQ(fullKeyTop - compactKeyTop, rowHeight);
}

TEST(TransSetView, ClicksAndKeysReachTheModel) {
  // The keypad: a click types a digit, selects the typed account and enables OK.
  {
    // KeyType 1 with an empty designated list.
    CTransSet model(Descriptor(1, u""), std::nullopt, std::nullopt, 0);
    CTransSetView view(model);
    ASSERT_TRUE(view.Start());
    view.show();
    EXPECT_FALSE(view.Control(kIdOk)->isEnabled());
    // One keypad click gives one digit, enables OK and checks the third source radio
    // (kTransSetSourceRadio + 2).
    QTest::mouseClick(view.Control(kTransSetFirstDigitKey + 2), Qt::LeftButton);
    EXPECT_EQ(model.DigitCount(), 1);
    EXPECT_TRUE(view.Control(kIdOk)->isEnabled());
    EXPECT_TRUE(static_cast<QRadioButton*>(view.Control(kTransSetSourceRadio + 2))->isChecked());
    auto* field = static_cast<CSecureStatic*>(view.Control(kTransSetDigitField));
    EXPECT_FALSE(field->text().isEmpty());
    EXPECT_NE(field->text(), QStringLiteral("3"));  // the digit stays protected
    QTest::mouseClick(view.Control(kTransSetClearKey), Qt::LeftButton);
    EXPECT_EQ(model.DigitCount(), 0);
    // Return must not end the dialog; Escape ends it with kIdCancel.
    QTest::keyClick(&view, Qt::Key_Return);  // swallowed
    EXPECT_FALSE(view.Ended());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(view.Ended());
    EXPECT_EQ(view.Result(), kIdCancel);
  }
  // The computer keyboard: the edits show what the model's filters let in.
  CTransSet model(Descriptor(5, u""), std::nullopt, std::nullopt, 0);
  CTransSetView view(model);
  ASSERT_TRUE(view.Start());
  view.show();
  auto* account = static_cast<QLineEdit*>(view.Control(kTransSetAccountEdit));
  auto* email = static_cast<QLineEdit*>(view.Control(kTransSetEmailEdit));
  account->setFocus();
  // The account edit takes digits only, so "12a3" becomes "123" and Backspace leaves "12", which
  // the model's EditText reports too. In the e-mail edit the second @ and second | are not let in.
  QTest::keyClicks(account, QStringLiteral("12a3"));
  QTest::keyClick(account, Qt::Key_Backspace);
  EXPECT_EQ(account->text(), QStringLiteral("12"));
  EXPECT_EQ(model.EditText(kTransSetAccountEdit), u"12");
  QTest::keyClicks(email, QStringLiteral("a@@b||c"));
  EXPECT_EQ(email->text(), QStringLiteral("a@b|c"));
  QApplication::clipboard()->setText(QStringLiteral("345"));
  // Pasting with Ctrl+V goes through the same filter, appending "345" to give "12345".
  QTest::keyClick(account, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(account->text(), QStringLiteral("12345"));
  // The clipboard is cleared so no later test sees the pasted text.
  QApplication::clipboard()->clear();
}

}  // namespace
}  // namespace varnok64
