// The confirmation dialog's view: what each mode shows and where, and OK
// following the card through a scripted reader.
#include "ui/try_firm_view.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

#include "card/try_firm.h"
#include "dialog_fixtures.h"
#include "reader/reader_codes.h"
#include "widgets/button_ex.h"
#include "widgets/picture_ex.h"
#include "widgets/secure_static.h"
#include "widgets/x_color_static.h"

namespace varnok64 {
namespace {

using testing::kSampleAccount;
using testing::kSampleAmount;
using testing::kSampleInAccount;
using testing::SampleMessage;

// Reads a control's shown text by trying, in turn, the three widget kinds this dialog uses. Any
// other kind, and a null control, gives an empty string, so an assertion on a missing id fails as
// a mismatch rather than crashing.
QString Text(const CTryFirmView& view, int id) {
  QWidget* w = view.Control(id);
  if (auto* label = qobject_cast<CXColorStatic*>(w)) return label->text();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) return edit->toPlainText();
  if (auto* field = qobject_cast<CSecureStatic*>(w)) return field->text();
  return {};
}

// Top edges of the visible row values, in order.
std::vector<int> VisibleRowTops(const CTryFirmView& view) {
  // A row counts as visible when either its label or its value is shown. Its position is taken
  // from the value control, so a row with a hidden label but a shown value still takes a slot.
  std::vector<int> tops;
  for (const TryFirmRow& row : kTryFirmRows) {
    QWidget* label = view.Control(row.label);
    QWidget* value = view.Control(row.value);
    if (!label->isHidden() || !value->isHidden()) tops.push_back(value->y());
  }
  return tops;
}

// For each mode this checks which controls hide and that the shown rows close up. It also checks
// that the countdown, the buttons and the separators follow the last row.
TEST(TryFirmView, EachModeShowsItsRowsWithoutGaps) {
  // Each case gives the mode, the two account strings passed to the model, the ids expected
  // hidden, and the number of rows left visible.
  struct Case {
    int mode;
    Bstr b;
    Bstr c;
    std::vector<int> hidden;
    std::size_t rows;
  };
  // These are all the row control ids the cases inspect. Modes 0 and 5 hide every one of them; any
  // id a case does not list must be shown.
  const std::vector<int> all = {1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021,
                                1022, 1023, 1024, 1025, 1026, 1001, 1028, 1029};
  const Case cases[] = {
      {0, {}, {}, all, 0},
      {5, {}, {}, all, 0},
      {1, WString(kSampleInAccount), {}, {}, 8},
      {3, WString(kSampleAccount), WString(kSampleInAccount), {1026}, 8},
      {4, WString(kSampleAccount), {}, {1024, 1025, 1026, 1001, 1028, 1029}, 5},
      {12, {}, {}, {1026}, 8},
      {26, {}, {}, {1026, 1001, 1028, 1029}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The same message and amount are used for every mode; only the two account strings and the
    // mode change between cases.
    CTryFirm model(0, SampleMessage(), WString(kSampleAmount), c.b, c.c, c.mode);
    // A probe that always returns 0 stands for a card that stays in the reader, as in the OK test
    // below.
    model.SetProbe([] { return 0; });
    CTryFirmView view(model);
    ASSERT_TRUE(view.Start());
    for (int id : all) {
      const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), id) != c.hidden.end();
      EXPECT_EQ(view.Control(id)->isHidden(), hidden) << id;
    }
    const std::vector<int> tops = VisibleRowTops(view);
    ASSERT_EQ(tops.size(), c.rows);
    // Rows follow each other without the gap of a hidden row; the countdown
    // and the buttons follow the last row.
    for (std::size_t i = 0; i < tops.size() && i < 7; ++i) {
      // Slot i sits at dialog unit 77 + 20*i, whatever was hidden above it; for example, the third
      // shown row is at Y(117). Only the first seven slots are held to this pitch.
      EXPECT_EQ(tops[i], view.Units().Y(77 + 20 * static_cast<int>(i))) << i;
    }
    // With no rows, the countdown takes the first row slot. Otherwise it must start below the
    // lowest shown value, by at most ten dialog units plus one pixel of rounding.
    const int countdownTop = view.Control(kTryFirmCountdown)->y();
    if (c.rows == 0) {
      EXPECT_EQ(countdownTop, view.Units().Y(77));
    } else {
      // geometry().bottom() is the control's last pixel row, so adding one gives the first row
      // below it.
      int lastBottom = 0;
      for (const TryFirmRow& row : kTryFirmRows) {
        QWidget* value = view.Control(row.value);
        if (!value->isHidden()) lastBottom = std::max(lastBottom, value->geometry().bottom() + 1);
      }
      EXPECT_GT(countdownTop, lastBottom);
      EXPECT_LE(countdownTop - lastBottom, view.Units().Y(10) + 1);
    }
    EXPECT_GT(view.OkButton()->y(), countdownTop);
    // The dialog ends seven dialog units below the OK button, allowing one pixel for rounding.
    EXPECT_NEAR(view.height(), view.OkButton()->geometry().bottom() + 1 + view.Units().Y(7), 1);
    // There is one separator above each shown row plus one after the last, and none without rows;
    // for example, 8 rows give 9 separators.
    EXPECT_EQ(view.Separators().empty(), c.rows == 0);
    if (c.rows > 0) {
      EXPECT_EQ(view.Separators().size(), c.rows + 1);
    }
    // OK starts disabled in every mode; only the card sequence in the OK test enables it.
    EXPECT_FALSE(view.OkButton()->isEnabled());
    EXPECT_EQ(view.windowTitle(), QString::fromUtf16(kTryFirmTitle));
  }
}

// Checks the heading, the account and amount texts, the mode-3 shift of the last three tags into
// other controls, and the countdown wording before any tick.
TEST(TryFirmView, ShowsTheTagsWithTheAmountGroupedAndMovesTheLastRows) {
  CTryFirm model(0, SampleMessage(), WString(kSampleAmount), WString(kSampleAccount),
                 WString(kSampleInAccount), 3);
  model.SetProbe([] { return 0; });
  CTryFirmView view(model);
  ASSERT_TRUE(view.Start());
  EXPECT_EQ(Text(view, 1011), QStringLiteral("轉帳：確認交易資料"));
  EXPECT_EQ(Text(view, 1021), QString::fromUtf16(kSampleInAccount));
  // The amount is shown with a thousands separator and the unit after it.
  EXPECT_EQ(Text(view, 1023), QStringLiteral("1,234 元"));
  // Mode 3: Tag15..Tag17 move into 1001, 1028 and 1029.
  EXPECT_EQ(Text(view, 1001), QStringLiteral("0 元"));
  EXPECT_EQ(Text(view, 1028), QStringLiteral("email通知"));
  EXPECT_EQ(Text(view, 1029), QStringLiteral("customer@example.com"));
  // Slot 1001 gets the height of a single-line rectangle in dialog units because its text is
  // short.
  EXPECT_EQ(view.Control(1001)->height(), view.Units().Rect(89, 197, 207, 15).height())
      << "a short slot 17 takes one line";
  EXPECT_EQ(Text(view, kTryFirmCountdown),
            QStringLiteral("請於 60 秒內，將您的晶片卡抽出後，再重新置入讀卡機。"));
  // The picture control plays an animated GIF in this mode.
  EXPECT_TRUE(view.Picture()->IsAnimatedGIF());

  // A message without tags: the template heading, no labels.
  CTryFirm bare(0, WString(), {}, {}, {}, 12);
  // An empty message and empty strings still start. Mode 12 then gives its template heading, and
  // the tag label controls stay empty.
  bare.SetProbe([] { return 0; });
  CTryFirmView bareView(bare);
  ASSERT_TRUE(bareView.Start());
  EXPECT_EQ(Text(bareView, 1011), QStringLiteral("繳費：確認交易資料"));
  // These are the label-side ids, which would carry tag names if the message had any.
  for (int id : {1012, 1014, 1016, 1018, 1020, 1022}) EXPECT_TRUE(Text(bareView, id).isEmpty()) << id;
}

// An account the model's first check rejects makes Start return false and record
// kTryFirmFirstCheckFailed. The window is never shown, and no probe needs to be set.
TEST(TryFirmView, FailedChecksEndBeforeShowing) {
  CTryFirm model(0, SampleMessage(), WString(kSampleAmount), WString(u"99999999999999"), {}, 4);
  CTryFirmView view(model);
  // Start's return value is the only signal the caller gets that the dialog ended before showing.
  EXPECT_FALSE(view.Start());
  EXPECT_EQ(view.Result(), kTryFirmFirstCheckFailed);
  EXPECT_FALSE(view.isVisible());
}

// Walks the card out and back in through both timer phases, checking OK's state and the countdown
// wording at each step, then confirms with a click.
TEST(TryFirmView, OkFollowsTheCardAndNeedsAClick) {
  // The probe returns 0 while this is true and kScardRemovedCard while it is false, so flipping it
  // between ticks moves the card in and out.
  bool present = true;
  CTryFirm model(0, SampleMessage(), {}, {}, {}, 12);
  model.SetProbe([&] { return present ? 0 : kScardRemovedCard; });
  CTryFirmView view(model);
  ASSERT_TRUE(view.Start());
  view.show();
  ASSERT_TRUE(view.TimerRunning(kTryFirmPhase1Timer));

  // Phase 1: OK stays disabled while the card is in, and while it is out.
  for (int i = 0; i < 4; ++i) view.TimerElapsed(kTryFirmPhase1Timer);
  EXPECT_FALSE(view.OkButton()->isEnabled());
  EXPECT_EQ(Text(view, kTryFirmCountdown),
            QStringLiteral("請於 59 秒內，將您的晶片卡抽出後，再重新置入讀卡機。"));
  // A click on the disabled OK button is ignored, so the dialog does not end.
  QTest::mouseClick(view.OkButton(), Qt::LeftButton);
  EXPECT_FALSE(view.Ended());
  present = false;
  // With the card out, the countdown text changes to asking for the card to be put back in, and OK
  // stays disabled.
  for (int i = 0; i < 4; ++i) view.TimerElapsed(kTryFirmPhase1Timer);
  EXPECT_FALSE(view.OkButton()->isEnabled());
  EXPECT_EQ(Text(view, kTryFirmCountdown), QStringLiteral("請於 58 秒內，將您的晶片卡置入讀卡機。"));

  // Back in: phase 2, OK enabled; out again: disabled until it is back.
  present = true;
  // A single tick with the card back is enough to stop phase 1, start phase 2, enable OK and
  // switch the text to asking for OK.
  view.TimerElapsed(kTryFirmPhase1Timer);
  EXPECT_FALSE(view.TimerRunning(kTryFirmPhase1Timer));
  EXPECT_TRUE(view.TimerRunning(kTryFirmPhase2Timer));
  EXPECT_TRUE(view.OkButton()->isEnabled());
  EXPECT_EQ(Text(view, kTryFirmCountdown),
            QStringLiteral("請於 57 秒內，按下本頁『確定』鍵，即可完成交易。"));
  present = false;
  // Taking the card out during phase 2 disables OK again, without returning to phase 1.
  view.TimerElapsed(kTryFirmPhase2Timer);
  EXPECT_FALSE(view.OkButton()->isEnabled());
  view.TimerElapsed(kTryFirmPhase1Timer);  // a stopped timer does nothing
  present = true;
  view.TimerElapsed(kTryFirmPhase2Timer);
  // The next phase-2 tick with the card present re-enables OK.
  EXPECT_TRUE(view.OkButton()->isEnabled());

  // Enter is swallowed; the click confirms.
  QTest::keyClick(&view, Qt::Key_Return);
  // Return must not confirm, so an accidental key press cannot complete the transaction.
  EXPECT_FALSE(view.Ended());
  QTest::mouseClick(view.OkButton(), Qt::LeftButton);
  EXPECT_TRUE(view.Ended());
  EXPECT_EQ(view.Result(), kTryFirmConfirmed);
  // Confirming stops the phase-2 timer, so no later tick can touch the ended dialog.
  EXPECT_FALSE(view.TimerRunning(kTryFirmPhase2Timer));
}

// The Cancel button, Escape and closing the window all end the dialog with kTryFirmCancelled.
TEST(TryFirmView, CancelEscapeAndClosingCancel) {
  const std::function<void(CTryFirmView&)> actions[] = {
      [](CTryFirmView& v) { QTest::mouseClick(v.CancelButton(), Qt::LeftButton); },
      [](CTryFirmView& v) { QTest::keyClick(&v, Qt::Key_Escape); },
      [](CTryFirmView& v) { v.close(); },
  };
  // A fresh model and view for each action keeps one action's ending from affecting the next.
  for (const auto& action : actions) {
    CTryFirm model(0, SampleMessage(), {}, {}, {}, 0);
    model.SetProbe([] { return 0; });
    CTryFirmView view(model);
    ASSERT_TRUE(view.Start());
    view.show();
    action(view);
    EXPECT_TRUE(view.Ended());
    EXPECT_EQ(view.Result(), kTryFirmCancelled);
  }
}

}  // namespace
}  // namespace varnok64
