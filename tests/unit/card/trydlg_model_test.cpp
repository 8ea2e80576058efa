// The confirmation dialog as a model: tags, checks, layout, the two phases
// of the countdown. The card probe is a scripted reader here; the flows with
// the virtual card are in the transaction, PIN and record tests.

#include <gtest/gtest.h>

#include "card/try_firm.h"
#include "reader/reader_codes.h"
#include "support/scripted_customer.h"

namespace varnok64 {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::DialogScript;
using testing::ScriptedCustomer;
using testing::VirtualClock;

// A reader whose card the script takes out and puts back.
struct ScriptedReader {
  // The script flips this flag to take the card out and put it back. While it is true the probe
  // reports 0, and otherwise kScardRemovedCard.
  bool present = true;
  // Counts every call the dialog makes to the probe. The checks test expects 0 when a failed check
  // ends the dialog before the countdown starts.
  int probes = 0;
  // The closure captures this, so the reader must outlive any dialog holding the probe. DialogRun
  // declares the reader before the dialog, so the dialog is destroyed first.
  CardPresenceProbe Probe() {
    return [this] {
      ++probes;
      return present ? 0 : kScardRemovedCard;
    };
  }
};

// Holds one dialog together with its virtual clock, scripted customer and reader. The clock is
// declared before the customer because the customer is built from it.
struct DialogRun {
  VirtualClock clock;
  ScriptedCustomer customer{clock};
  ScriptedReader reader;
  std::unique_ptr<CTryFirm> dialog;
  int result = 0;

  // Passes a, b and c to CTryFirm in that order, with mode last and 0 first. The probe is attached
  // before any run.
  explicit DialogRun(int mode, WString message = u"", Bstr a = {}, Bstr b = {}, Bstr c = {}) {
    dialog = std::make_unique<CTryFirm>(0, Bstr(std::move(message)), a, b, c, mode);
    dialog->SetProbe(reader.Probe());
  }
  // Gives the script that the customer plays against the next dialog it runs. Each test adds its
  // steps here before calling Go.
  DialogScript& Script() { return customer.NextDialog(); }
  // Takes the card out at the time out and puts it back at the time in, both measured on the
  // dialog's clock. It returns the same script so further steps can be chained.
  DialogScript& OutAndIn(milliseconds out, milliseconds in) {
    return Script().Do(out, [this] { reader.present = false; }).Do(in, [this] { reader.present = true; });
  }
  // Runs the dialog under the scripted customer and keeps its result.
  int Go() { return result = customer.RunDialog(*dialog); }
};

// Checks how message tags fill the slots. Tag names match in any case and the value is not
// trimmed. A later complete pair replaces the whole of an earlier one. An unclosed open tag leaves
// the slot as it was. Tag1 never matches Tag10, and the highest slot used is 19.
TEST(TryFirmTags, ExtractionRules) {
  struct Case {
    const char16_t* message;
    std::size_t slot;  // 1-based
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"<Tag1>A</Tag1>", 1, u"A"},
      {u"<tag7> spaced </TAG7>", 7, u" spaced "},          // case-insensitive, not trimmed
      {u"<Tag1>one</Tag1><Tag1>two</Tag1>", 1, u"two"},    // the last pair wins
      {u"<Tag1>longer</Tag1><Tag1>ab</Tag1>", 1, u"ab"},   // ... whole, no remnant of the first
      {u"<Tag1>kept</Tag1><Tag1>open only", 1, u"kept"},   // a missing close tag changes nothing
      {u"<Tag10>ten</Tag10><Tag1>one</Tag1>", 1, u"one"},  // Tag1 does not match Tag10
      {u"<Tag10>ten</Tag10>", 10, u"ten"},
      {u"<Tag19>last</Tag19>", 19, u"last"},
      {u"no tags at all", 2, u""},
  };
  for (const auto& c : cases) {
    // The returned slots are 0-based, so slot n is read at index n - 1.
    auto slots = ExtractTryFirmTags(c.message);
    EXPECT_EQ(slots[c.slot - 1], WString(c.expected)) << LowBytes(c.message);
  }
  // A 400-character value is cut to kTryFirmSlotChars characters.
  auto cut = ExtractTryFirmTags(u"<Tag2>" + WString(400, u'x') + u"</Tag2>");
  EXPECT_EQ(cut[1].size(), kTryFirmSlotChars);
}

// Checks the three texts derived from a 14-digit amount whose last two digits are cents. For
// example, 00000000123400 gives 1234.00, 1234 and 1234.0. The value 00000000001205 gives 12.05,
// 12.0 and 12.0, and 00000000000005 gives 0.05 for all three.
TEST(TryFirmAmount, Candidates) {
  struct Case {
    const char16_t* amount;
    std::array<const char16_t*, 3> expected;
  };
  const Case cases[] = {
      {u"00000000000000", {u"0.00", u"0.", u"0.0"}},
      {u"00000000000005", {u"0.05", u"0.05", u"0.05"}},
      {u"00000000000050", {u"0.50", u"0.50", u"0.50"}},
      {u"00000000123400", {u"1234.00", u"1234", u"1234.0"}},
      {u"00000000001205", {u"12.05", u"12.0", u"12.0"}},
      {u"00000000001250", {u"12.50", u"12.50", u"12.50"}},
      {u"00000000001234", {u"12.34", u"12.34", u"12.34"}},
  };
  for (const auto& c : cases) {
    auto got = AmountCandidates(c.amount);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], WString(c.expected[i])) << LowBytes(c.amount) << " #" << i;
  }
}

// A slot passes when it holds one of the amount's candidates. On a pass, the digits before the
// point get thousands separators, and text around the number is kept, so NT$1234.00 元 becomes
// NT$1,234.00 元. The slot 12345 does not pass for 1234, and 12 does not pass for 12.05.
TEST(TryFirmAmount, CheckAndThousandsSeparators) {
  struct Case {
    const char16_t* amount;
    const char16_t* slot;
    bool passes;
    const char16_t* rewritten;  // the slot after a pass
  };
  const Case cases[] = {
      {u"00000000123400", u"1234", true, u"1,234"},
      {u"00000000123400", u"NT$1234.00 元", true, u"NT$1,234.00 元"},
      {u"00000123456700", u"1234567", true, u"1,234,567"},
      {u"00000000000000", u"0.00", true, u"0.00"},
      {u"00000000000000", u"0.", true, u"0."},
      {u"00000000001205", u"12.05", true, u"12.05"},
      {u"00000000001205", u"12.0 元", true, u"12.0 元"},
      {u"00000000001205", u"12", false, nullptr},
      {u"00000000123400", u"12345", false, nullptr},  // a longer amount is not this one
      {u"00000000001205", u"12.09", false, nullptr},
      {u"00000000123400", u"no amount", false, nullptr},
      {u"00000000000005", u"0.05", true, u"0.05"},
  };
  for (const auto& c : cases) {
    // The slot is copied because CheckAmountText rewrites it in place.
    WString slot = c.slot;
    EXPECT_EQ(CheckAmountText(c.amount, slot), c.passes) << LowBytes(c.amount) << " vs " << LowBytes(c.slot);
    // The rewritten text is only defined after a pass.
    if (c.passes) {
      EXPECT_EQ(slot, WString(c.rewritten));
    }
  }
}

// Checks which mode compares which tags. In mode 3, Tag7 must be the account (a leading space
// still passes), or the result is 101. Tag11 must be the third argument and Tag13 the amount, or
// the result is 102. Mode 1 needs the account in Tag11, and mode 2 takes the amount from Tag9. In
// modes 4 and 7, Tag13 values of 1,234 and 1234 fail with 102. Modes 0, 10 and 11 check nothing.
TEST(TryFirmChecks, ResultByModeAndMessage) {
  const WString account = u"8120001234567890";
  const WString other = u"8120009876543210";
  const WString money = u"00000000123400";
  struct Case {
    int mode;
    WString message;
    Bstr c;
    // A dialog that passes its checks has no script here, so it runs until the countdown expires
    // and ends with kTryFirmCancelled.
    int expected;  // 0: the dialog runs (and times out here)
  };
  const Case cases[] = {
      {3, u"<Tag7> " + account + u"</Tag7><Tag11>" + other + u"</Tag11><Tag13>1234</Tag13>", other, 0},
      {3, u"<Tag7>" + other + u"</Tag7><Tag11>" + other + u"</Tag11><Tag13>1234</Tag13>", other, 101},
      {3, u"<Tag7>" + account + u"</Tag7><Tag11>" + account + u"</Tag11><Tag13>1234</Tag13>", other, 102},
      {3, u"<Tag7>" + account + u"</Tag7><Tag11>" + other + u"</Tag11><Tag13>999</Tag13>", other, 102},
      {1, u"<Tag11>" + account + u"</Tag11><Tag13>1234.00</Tag13>", {}, 0},
      {1, u"<Tag7>" + account + u"</Tag7><Tag13>1234.00</Tag13>", {}, 101},
      {2, u"<Tag7>" + account + u"</Tag7><Tag9>1234</Tag9>", {}, 0},
      {7, u"<Tag7>" + account + u"</Tag7><Tag13>1234</Tag13>", {}, 102},
      {4, u"<Tag7>" + account + u"</Tag7><Tag13>1,234</Tag13>", {}, 102},
      {10, u"nothing to check", {}, 0},
      {11, u"", {}, 0},
      {0, u"", {}, 0},
  };
  for (const auto& c : cases) {
    // The second through fourth arguments are the amount, the card's account and the case's third
    // value.
    DialogRun run(c.mode, c.message, money, account, c.c);
    int result = run.Go();
    EXPECT_EQ(result, c.expected == 0 ? kTryFirmCancelled : c.expected) << "mode " << c.mode;
    // A failed check ends before the countdown: the reader is never probed.
    if (c.expected != 0) {
      EXPECT_EQ(run.reader.probes, 0);
    }
  }
}

// Checks, per mode, which controls are hidden and which tag values end up in controls 1001, 1028
// and 1029. Mode 0 hides those rows and shows Tag17 in 1001. Mode 13 moves Tag15, Tag16 and Tag17
// into 1001, 1028 and 1029. Every nonzero mode here draws row separators.
TEST(TryFirmLayout, RowsAndTextsByMode) {
  const WString message =
      u"<Tag4>L4</Tag4><Tag5>V5</Tag5><Tag12>L12</Tag12><Tag13>V13</Tag13><Tag14>L14</Tag14>"
      u"<Tag15>V15</Tag15><Tag16>L16</Tag16><Tag17>V17</Tag17>";
  struct Case {
    int mode;
    std::vector<int> hidden;
    const char16_t* in1001;
    const char16_t* in1028;
    const char16_t* in1029;
  };
  const Case cases[] = {
      {0, {1014, 1015, 1021, 1026, 1001, 1028, 1029}, u"V17", u"", u""},
      // The moved rows overlap their sources: Tag17 must still reach 1029.
      {13, {1026}, u"V15", u"L16", u"V17"},
      {11, {1024, 1025, 1026, 1001, 1028, 1029}, u"V17", u"", u""},
      {26, {1026, 1001, 1028, 1029}, u"V17", u"", u""},
  };
  for (const auto& c : cases) {
    DialogRun run(c.mode, message);
    // Cancel at 100 ms ends the run, so the layout is read from a finished dialog and the result
    // is ignored.
    run.Script().Press(milliseconds(100), kIdCancel);
    run.Go();
    const auto& d = *run.dialog;
    for (int id : c.hidden) EXPECT_FALSE(d.IsVisible(id)) << "mode " << c.mode << " id " << id;
    EXPECT_EQ(d.ControlText(1001), WString(c.in1001)) << "mode " << c.mode;
    EXPECT_EQ(d.ControlText(1028), WString(c.in1028)) << "mode " << c.mode;
    EXPECT_EQ(d.ControlText(1029), WString(c.in1029)) << "mode " << c.mode;
    // Tag4 lands in control 1014 in every mode listed.
    EXPECT_EQ(d.ControlText(1014), WString(u"L4"));
    EXPECT_EQ(d.DrawsRowSeparators(), c.mode != 0);
  }
  // Modes 25/26 hide rows 5 and 6 when their labels are empty.
  DialogRun sparse(25, u"<Tag4>L4</Tag4>");
  sparse.Script().Press(milliseconds(100), kIdCancel);
  sparse.Go();
  for (int id : {1022, 1023, 1024, 1025}) EXPECT_FALSE(sparse.dialog->IsVisible(id));
  // Row 4 stays visible, because its label Tag4 is given.
  EXPECT_TRUE(sparse.dialog->IsVisible(1014));
}

TEST(TryFirmLayout, EmptyMessageAndSizingStep) {
  DialogRun empty(1);
  empty.Script().Press(milliseconds(100), kIdCancel);
  EXPECT_EQ(empty.Go(), kTryFirmFirstCheckFailed);  // mode 1 needs the account in Tag11

  // An empty message in mode 12 still sets the fixed title in 1011. Controls 1012 and 1014 are
  // left empty.
  DialogRun plain(12, u"");
  plain.Script().Press(milliseconds(100), kIdCancel);
  plain.Go();
  EXPECT_EQ(plain.dialog->ControlText(1011), WString(u"繳費：確認交易資料"));
  EXPECT_EQ(plain.dialog->ControlText(1012), WString());
  EXPECT_EQ(plain.dialog->ControlText(1014), WString());

  struct Case {
    std::size_t length;
    int step;
  };
  // Sets the sizing step from the length of Tag15. The four points checked fit length / 42 rounded
  // down: 41 gives 0, 42 and 83 give 1, and 84 gives 2.
  for (const auto& c : {Case{41, 0}, Case{42, 1}, Case{83, 1}, Case{84, 2}}) {
    DialogRun run(12, u"<Tag15>" + WString(c.length, u'e') + u"</Tag15>");
    run.Script().Press(milliseconds(100), kIdCancel);
    run.Go();
    EXPECT_EQ(run.dialog->LastRowsStep(), c.step) << c.length;
  }
}

// With no script the card never leaves the reader, so phase one expires at 60000 ms on the virtual
// clock. One message box follows, with kTryFirmPhase1Expired and the bank caption.
TEST(TryFirmCountdown, CardLeftInTimesOutInPhaseOne) {
  DialogRun run(0);
  EXPECT_EQ(run.Go(), kTryFirmCancelled);
  ASSERT_EQ(run.customer.Messages().size(), 1u);
  EXPECT_EQ(run.customer.Messages()[0].text, WString(kTryFirmPhase1Expired));
  EXPECT_EQ(run.customer.Messages()[0].caption, WString(u"青嵐銀行"));
  EXPECT_EQ(run.customer.Messages()[0].at, milliseconds(60000));
  EXPECT_FALSE(run.customer.Stuck());
}

// The countdown keeps a single 60-second deadline across both phases and shows the remaining
// seconds rounded up. At 9.9 s it shows 51, at 15.1 s it shows 45, and after the card returns at
// 20.3 s it shows 40. OK is enabled only once the card is back.
TEST(TryFirmCountdown, OutAtTenInAtTwentyThenOk) {
  DialogRun run(3 + 9);  // mode 12: no checks, no keypad
  std::vector<std::pair<bool, WString>> seen;
  auto look = [&](DialogModel&) { seen.emplace_back(run.dialog->OkEnabled(), run.dialog->CountdownText()); };
  run.OutAndIn(seconds(10), seconds(20))
      .At(milliseconds(9900), look)   // 0: card in, phase 1
      .At(milliseconds(15100), look)  // 1: card out
      .At(milliseconds(20300), look)  // 2: back: phase 2
      .Press(milliseconds(20300), kIdOk)
      .At(milliseconds(20300), look);
  // Before the run, the countdown control holds its initial text.
  EXPECT_EQ(run.dialog->CountdownText(), WString(u"請於30秒"));
  EXPECT_EQ(run.Go(), kTryFirmConfirmed);
  // Only three looks are recorded: the OK press at 20300 ms ends the dialog before the last look
  // runs.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].first);
  EXPECT_EQ(seen[0].second, WString(u"請於 51 秒內，將您的晶片卡抽出後，再重新置入讀卡機。"));
  EXPECT_EQ(seen[1].second, WString(u"請於 45 秒內，將您的晶片卡置入讀卡機。"));
  EXPECT_TRUE(seen[2].first);
  EXPECT_EQ(seen[2].second, WString(u"請於 40 秒內，按下本頁『確定』鍵，即可完成交易。"));
  EXPECT_GE(run.dialog->RemovalCount(), 1);
  // A confirmed dialog shows no message box.
  EXPECT_TRUE(run.customer.Messages().empty());
}

// Mode 13 enables OK only in phase two and only while the card is in. Presses at 1.5 s and 5.7 s
// are ignored. Enter at 8.1 s is reported as handled yet does not confirm, so the run still ends
// with the phase-two expiry at 60000 ms.
TEST(TryFirmCountdown, PhaseTwoFollowsTheCardAndTimesOut) {
  DialogRun run(13);  // keypad form: the reader's instructions
  std::vector<bool> ok;
  auto look = [&](DialogModel&) { ok.push_back(run.dialog->OkEnabled()); };
  run.OutAndIn(seconds(1), seconds(2))
      .Press(milliseconds(1500), kIdOk)  // disabled in phase 1: ignored
      .At(milliseconds(2600), look)
      .Do(seconds(5), [&] { run.reader.present = false; })
      .At(milliseconds(5600), look)
      .Press(milliseconds(5700), kIdOk)  // disabled while the card is out
      .Do(seconds(6), [&] { run.reader.present = true; })
      .At(milliseconds(6600), look)
      .At(milliseconds(8100), [&](DialogModel& m) { EXPECT_TRUE(m.OnKeyDown(DialogKey::Enter)); });
  EXPECT_EQ(run.Go(), kTryFirmCancelled);
  EXPECT_EQ(ok, (std::vector<bool>{true, false, true}));
  ASSERT_EQ(run.customer.Messages().size(), 1u);
  EXPECT_EQ(run.customer.Messages()[0].text, WString(kTryFirmPhase2Expired));
  EXPECT_EQ(run.customer.Messages()[0].at, milliseconds(60000));
}

// In the keypad modes 5, 13 and 26, phase two shows the reader instruction text. At 3.1 s it reads
// 57 seconds, since 60 - 3.1 = 56.9, rounded up.
TEST(TryFirmCountdown, KeypadModesTellToFollowTheReader) {
  for (int mode : {5, 13, 26}) {
    DialogRun run(mode);
    WString text;
    run.OutAndIn(seconds(1), seconds(2)).At(milliseconds(3100), [&](DialogModel&) {
      text = run.dialog->CountdownText();
    });
    EXPECT_EQ(run.Go(), kTryFirmCancelled);
    EXPECT_EQ(text, WString(u"請於 57 秒內，按本頁『確定』鍵後，依讀卡機上顯示指示繼續操作．．．")) << mode;
  }
}

// Cancel and Escape both end with kTryFirmCancelled and no message box.
TEST(TryFirmCountdown, CancelAndCloseEndWithTwo) {
  DialogRun cancel(0);
  cancel.Script().Press(seconds(3), kIdCancel);
  EXPECT_EQ(cancel.Go(), kTryFirmCancelled);
  EXPECT_TRUE(cancel.customer.Messages().empty());

  DialogRun escape(0);
  escape.Script().Key(seconds(3), DialogKey::Escape);
  EXPECT_EQ(escape.Go(), kTryFirmCancelled);
  // Exactly 3 s have elapsed, so Escape ended the dialog itself and no timeout was reached.
  EXPECT_EQ(escape.clock.Elapsed(), seconds(3));
}

TEST(TryFirmMode23, PreparationAndFunctionCode) {
  // Record A: 16-digit account, marker, then bank name %% code... $$ e-mail.
  const WString recordA =
      u"00001234567890122"
      u"測試銀行%%0120001$$who@example.test";
  // Slot 5 is replaced per case. It names record A's bank code 012, the own code 998, or neither.
  const WString message = u"<Tag5>轉入 012 銀行</Tag5><Tag7>8120001234567890</Tag7><Tag13>1234</Tag13>";
  struct Case {
    int serviceType;
    const char16_t* slot5;
    const char16_t* code;
  };
  // The function code depends on the service type and on slot 5. Service type 7 gives an empty
  // code.
  const Case cases[] = {
      {0, u"轉入 012 銀行", u"2523"}, {1, u"轉入 012 銀行", u"2563"},
      {2, u"轉入 012 銀行", u"2523"}, {0, u"本行 998", u"2521"},
      {1, u"本行 998", u"2561"},      {0, u"他行", u"2524"},
      {2, u"他行", u"2564"},          {7, u"他行", u""},
  };
  for (const auto& c : cases) {
    WString msg = message;
    // The replaced literal is 9 UTF-16 characters long, spaces included.
    msg.replace(msg.find(u"轉入 012 銀行"), 9, c.slot5);
    // Record A is passed as the third argument. The first 16 characters go to slot 10, the name
    // before %% to slot 8, the code after %% to the bank code text, and the part after $$ to slot
    // 14.
    DialogRun run(23, msg, Bstr(u"00000000123400"), Bstr(u"8120001234567890"), recordA);
    TryFirmSession session;
    session.serviceType = c.serviceType;
    session.encA = u"00";  // no session key: the account row stays empty
    run.dialog->SetSession(session);
    run.dialog->SetOwnBankCode(u"998");
    run.Script().Press(milliseconds(100), kIdCancel);
    run.Go();
    const auto& d = *run.dialog;
    EXPECT_EQ(d.FunctionCode(), WString(c.code)) << c.serviceType << " " << LowBytes(c.slot5);
    EXPECT_EQ(d.Slots()[8], WString(u"測試銀行"));
    EXPECT_EQ(d.Slots()[14], WString(u"who@example.test"));
    EXPECT_EQ(d.Slots()[10], WString(u"0000123456789012"));
    EXPECT_EQ(d.BankCodeText().substr(0, 3), WString(u"012"));
    // Even with the session key missing, the account field is set up protected, in mode 0, with a
    // key offset below 32. A single encryption-error box follows, under a caption different from
    // the one in the phase-one expiry.
    EXPECT_TRUE(d.AccountFieldProtected());
    EXPECT_EQ(d.AccountFieldMode(), 0);
    EXPECT_LT(d.AccountFieldKeyOffset(), 32);
    EXPECT_TRUE(d.AccountFieldText().empty());
    ASSERT_EQ(run.customer.Messages().size(), 1u);
    EXPECT_EQ(run.customer.Messages()[0].text, WString(u"加密資料錯誤"));
    EXPECT_EQ(run.customer.Messages()[0].caption, WString(u"青嵐商業銀行 WEB ATM"));
  }

  // Record A naming the bank's own code at characters 18 to 20.
  DialogRun own(23, u"<Tag5>他行</Tag5><Tag7>8120001234567890</Tag7><Tag13>1234</Tag13>",
                Bstr(u"00000000123400"), Bstr(u"8120001234567890"), Bstr(u"00001234567890122998 本行"));
  // With 998 in record A, the code is 2522 whatever slot 5 says. A record without $$ leaves a
  // single space in slot 14.
  own.dialog->SetOwnBankCode(u"998");
  own.Script().Press(milliseconds(100), kIdCancel);
  own.Go();
  EXPECT_EQ(own.dialog->FunctionCode(), WString(u"2522"));
  EXPECT_EQ(own.dialog->Slots()[14], WString(u" "));

  WString code, clear, enc;
  // Rewriting the transfer data fails with -1 and shows the encryption-error box again.
  EXPECT_EQ(own.dialog->RewriteTransferData(own.customer, code, clear, enc), -1);
  EXPECT_EQ(own.customer.MessageTexts().back(), WString(u"加密資料錯誤"));
}

}  // namespace
}  // namespace varnok64
