// The common-account form's Qt view: one row per field with the control the
// model names, the keyboard typing into the active row, edit boxes that
// filter and report to the model, the countdown, and OK / Cancel.
#include "ui/web_com_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "crypto/protect.h"
#include "ui/graphic_keyboard_view.h"
#include "ui/qt_customer_ui.h"
#include "widgets/button_ex.h"
#include "widgets/secure_static.h"
#include "widgets/x_color_static.h"
#include "widgets/x_shade_button.h"

namespace varnok64 {
namespace {

// Closes every message box and keeps its text. The tests run without session
// texts, so the form starts with the cipher message.
class MessageCloser {
 public:
  // Polls every 10 ms for an active modal message box, records its text and accepts it. A test
  // that raises a modal box therefore carries on instead of waiting in that box's event loop.
  MessageCloser() {
    // The timer fires inside the modal loop of the box, which is why polling reaches a box opened
    // by a blocking call.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text());
        box->accept();
      }
    });
    timer_.start(10);
  }
  // The texts are kept in the order the boxes appeared; the tests check the whole list, or only
  // the last entry.
  QStringList texts;

 private:
  QTimer timer_;
};

// Four fields: a list with two entries separated by ';;' and Default 1; a keyboard-typed field
// with min 2; and two edit fields, the last of Type 7. TimeOut 90 sets the countdown.
const WString kDescriptor =
    u"<Caption>常用帳號</Caption><Title>新增常用帳號</Title><KeyOrder>1</KeyOrder><TimeOut>90</TimeOut>"
    u"<AtmNode Name=\"銀行\" Type=\"0\" KeyType=\"0\" Default=\"1\">台灣銀行%%004;;土地銀行%%005</AtmNode>"
    u"<AtmNode Name=\"帳號\" Type=\"3\" KeyType=\"0\" min=\"2\" Default=\"16\"></AtmNode>"
    u"<AtmNode Name=\"代碼\" Type=\"3\" KeyType=\"2\"></AtmNode>"
    u"<AtmNode Name=\"暗碼\" Type=\"7\" KeyType=\"2\"></AtmNode>";

// The cast is unchecked, so this must only be given ids of CXColorStatic controls such as labels,
// the title and the countdown.
QString Text(QWidget* widget) { return static_cast<CXColorStatic*>(widget)->text(); }

TEST(WebComView, RowsShowTheControlTheModelNames) {
  MessageCloser closer;
  // No session texts are passed, so Start raises the cipher error box once, and the closer accepts
  // it.
  CWebComDlg model(kDescriptor, std::nullopt, std::nullopt, 0);
  CWebComView view(model);
  ASSERT_TRUE(view.Start());
  // Exactly one box appears during Start.
  EXPECT_EQ(closer.texts, QStringList{QStringLiteral("加密資料錯誤")});
  EXPECT_EQ(view.windowTitle(), QStringLiteral("常用帳號"));
  EXPECT_EQ(Text(view.Control(kWebComTitleId)), QStringLiteral("新增常用帳號"));
  EXPECT_EQ(Text(view.Control(kWebComCountdownId)), QStringLiteral("90 秒後自動登出"));

  struct Row {
    const char* label;
    int visible;  // the id of the row's visible value control
  };
  // The list field shows a combo box, the keyboard-typed field a secure display, and both
  // edit-typed fields a line edit.
  const Row rows[] = {{"銀行", WebComListId(0)},
                      {"帳號", WebComDisplayId(1)},
                      {"代碼", WebComEditId(2)},
                      {"暗碼", WebComEditId(3)}};
  // Every row builds all three value controls, and only the one its field selects is visible to
  // the view.
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(Text(view.Control(WebComLabelId(r))), QString::fromUtf8(rows[r].label));
    for (int id : {WebComListId(r), WebComDisplayId(r), WebComEditId(r)}) {
      EXPECT_EQ(view.Control(id)->isVisibleTo(&view), id == rows[r].visible) << "row " << r << " id " << id;
    }
  }
  // The view creates rows only for the fields the descriptor has, and Control returns nullptr for
  // any other id.
  EXPECT_EQ(view.Control(WebComLabelId(4)), nullptr) << "rows past the fields do not exist";

  auto* list = static_cast<QComboBox*>(view.Control(WebComListId(0)));
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(list->itemText(0), QStringLiteral("台灣銀行"));
  // Default 1 selects the second entry, so the index counts from zero.
  EXPECT_EQ(list->currentIndex(), 1);
  EXPECT_EQ(static_cast<QLineEdit*>(view.Control(WebComEditId(3)))->echoMode(), QLineEdit::Password);
  // OK stays disabled until row 1 holds at least its minimum of two characters.
  EXPECT_FALSE(view.OkButton()->isEnabled()) << "row 2 needs two characters";
}

TEST(WebComView, KeysEditsAndListsReachTheModel) {
  MessageCloser closer;
  CWebComDlg model(kDescriptor, std::nullopt, std::nullopt, 0);
  CWebComView view(model);
  ASSERT_TRUE(view.Start());
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  // Starting the view makes field 0 the keyboard's active field before any click.
  EXPECT_EQ(model.Keyboard().ActiveField(), 0) << "opening the window leaves the first field active";

  // A click on row 1 makes it the active field; keys 1 and 2 type "23".
  QTest::mouseClick(view.Control(WebComDisplayId(1)), Qt::LeftButton);
  EXPECT_EQ(model.Keyboard().ActiveField(), 1);
  // Clicks on the graphic keyboard go to the model's keyboard, which types into whichever field is
  // active.
  for (int key : {1, 2}) QTest::mouseClick(view.KeyboardView()->Key(key), Qt::LeftButton);
  // ReadField returns the typed characters in the clear from the model.
  const SecureBytes typed = model.Keyboard().ReadField(1);
  EXPECT_EQ(std::string(typed.begin(), typed.end()), "23");
  auto* display = static_cast<CSecureStatic*>(view.Control(WebComDisplayId(1)));
  // The display control holds only a protected form, with the same length and key offset that the
  // model reports for field 1.
  EXPECT_EQ(display->text().size(), model.Keyboard().Display(1).text.size());
  EXPECT_EQ(display->m_nKeyOffset, model.Keyboard().DisplayOffset());
  // Two typed characters meet row 1's minimum of two, which enables OK.
  EXPECT_TRUE(view.OkButton()->isEnabled());

  // The digits edit drops letters; Enter is swallowed.
  auto* digits = static_cast<QLineEdit*>(view.Control(WebComEditId(2)));
  // Clicking into an edit row makes that row active and hides the graphic keyboard's keys.
  QTest::mouseClick(digits, Qt::LeftButton);
  QTest::keyClicks(digits, QStringLiteral("1a2"));
  QTest::keyClick(digits, Qt::Key_Return);
  // Only the digits reach the model; the letter is filtered out, and Return changes nothing.
  EXPECT_EQ(model.Field(2).edit, u"12");
  EXPECT_EQ(model.Keyboard().ActiveField(), 2) << "a click into the edit box activates the row";
  EXPECT_EQ(model.Keyboard().Show().keys, KeyboardKeys::Hidden);
  auto* secret = static_cast<QLineEdit*>(view.Control(WebComEditId(3)));
  // The password row takes any character, including letters and '-'.
  QTest::keyClicks(secret, QStringLiteral("x-1"));
  EXPECT_EQ(model.Field(3).edit, u"x-1");

  auto* list = static_cast<QComboBox*>(view.Control(WebComListId(0)));
  list->setCurrentIndex(0);
  // setCurrentIndex alone emits no activated signal, so the test emits it itself to make the view
  // pass the selection to the model.
  emit list->activated(0);
  EXPECT_EQ(model.Field(0).selected, 0u);
  EXPECT_FALSE(view.Ended());

  // Without session texts OK cannot encipher: the message, then cancelled.
  QTest::mouseClick(view.OkButton(), Qt::LeftButton);
  // OK cannot encipher without session texts, so it shows the error and ends the dialog as
  // cancelled rather than confirmed.
  EXPECT_TRUE(view.Ended());
  EXPECT_EQ(view.Result(), kWebComCancelled);
  EXPECT_EQ(closer.texts.back(), QStringLiteral("加密資料錯誤"));
}

TEST(WebComView, CountdownAndCancel) {
  MessageCloser closer;
  CWebComDlg model(kDescriptor, std::nullopt, std::nullopt, 0);
  CWebComView view(model);
  ASSERT_TRUE(view.Start());
  EXPECT_TRUE(view.TimerRunning(kWebComTimer));
  // After 150 ticks the text reads 60 instead of 90, so five ticks make one second here. The
  // number then carries a leading space.
  for (int i = 0; i < 5 * 30; ++i) view.TimerElapsed(kWebComTimer);
  // The countdown stays visible, and the dialog has not ended by the timer at this point.
  EXPECT_EQ(Text(view.Control(kWebComCountdownId)), QStringLiteral(" 60 秒後自動登出"));
  EXPECT_TRUE(view.Control(kWebComCountdownId)->isVisibleTo(&view));
  QTest::mouseClick(view.CancelButton(), Qt::LeftButton);
  EXPECT_TRUE(view.Ended());
  EXPECT_EQ(view.Result(), kWebComCancelled);

  // The customer interface finds the view by the model's kind.
  RegisterWebComView();
  CWebComDlg other(kDescriptor, std::nullopt, std::nullopt, 0);
  // MakeDialogView picks the registered view from the kind of the model passed in.
  EXPECT_NE(dynamic_cast<CWebComView*>(MakeDialogView(other).get()), nullptr);
}

}  // namespace
}  // namespace varnok64
