// CTransSet with a scripted customer (keyboard modes, sources, keypad, edits,
// countdown, the records it builds and enciphers) and TransferProc /
// TransferProcSnd against the virtual card through the fake PC/SC library.

#include "dialogs/trans_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "card/card_codes.h"
#include "card/try_firm_crypto.h"
#include "control/varnok64_ctrl.h"
#include "crypto/encoding.h"
#include "crypto/protect.h"
#include "crypto/session.h"
#include "support/card_bench.h"
#include "unit/control/control_test_support.h"
#include "unit/crypto/crypto_test_support.h"

namespace varnok64 {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::CardBench;
using testing::DialogScript;
using testing::ScriptedCustomer;
using testing::VirtualClock;
using testing_support::KeyMaterialFixture;
using testing_support::Keys;
using testing_support::W;

// Lists put a name and a code either side of "%%" and separate entries with ";;"; the records
// below show the bank entry's text copied into record A.
const WString kBankList = u"測試銀行%%012;;本行%%998";
const WString kDesignated = u"薪轉帳戶-甲%%0120||0000111122223333;;";
const WString kCommon = u"房東%%0120||0000444455556666$$landlord@example.test;;";

// Wraps the content in an AtmNode element whose Name attribute is `name`; any extra attributes are
// appended to the opening tag.
WString Node(const WString& name, const WString& content, const WString& attributes = u"") {
  return u"<AtmNode Name=\"" + name + u"\"" + attributes + u">" + content + u"</AtmNode>";
}

WString Descriptor(const WString& head, const WString& list0, const WString& list1, const WString& list2,
                   const WString& attributes2 = u"") {
  // The three AtmNode elements always come in the order designated, common, other; the
  // other-accounts node is the only one that can take extra attributes.
  return u"<Caption>約定轉帳</Caption>" + head + Node(u"約定帳號", list0) + Node(u"常用帳號", list1) +
         Node(u"其它帳號", list2, attributes2);
}

WString KeyType(int keyType) { return u"<KeyType>" + Widen(std::to_string(keyType)) + u"</KeyType>"; }

// The session texts the bank issued, and the customer who runs the dialog.
class TransSetTest : public ::testing::Test {
 protected:
  KeyMaterialFixture keys_;
  // Members initialise in declaration order, so keys_ is set up before bank_ reads Keys(), and
  // key_ is filled from bank_; IssueSessionKey is dereferenced on the assumption that it succeeds.
  bank::BankSide bank_{Keys().server, Keys().client};
  bank::BankSide::SessionKeyMessage key_ = *bank_.IssueSessionKey(16);
  WString hash_ = W(key_.keyHash);
  WString encKey_ = W(key_.encryptedKey);
  VirtualClock clock_;
  // The customer runs on the virtual clock, so the timed steps of a script happen without real
  // waiting.
  ScriptedCustomer customer_{clock_};

  // Runs the dialog with the script the test wrote into Script().
  struct Run {
    std::unique_ptr<CTransSet> dialog;
    int result = 0;
    TransSetResult records;
  };
  // Takes the customer's next dialog script on first use and keeps returning it, so every At and
  // Press call in a test adds to the same script.
  DialogScript& Script() { return script_ ? *script_ : *(script_ = &customer_.NextDialog()); }
  Run Go(const Bstr& descriptor) {
    // Makes sure a script exists even when a test wrote none, then forgets it so the next Go
    // starts a new one.
    if (!script_) Script();
    script_ = nullptr;
    Run run;
    run.dialog = std::make_unique<CTransSet>(descriptor, hash_, encKey_, 0);
    run.result = customer_.RunDialog(*run.dialog);
    // The records are taken right after the run, while the dialog object is still alive.
    run.records = run.dialog->TakeResult();
    return run;
  }
  WString Decipher(const WString& hex) {
    WString clear;
    // Deciphering must succeed (return 0) with the same session texts the dialog was given.
    EXPECT_EQ(TryFirmSessionDecipher(hash_, encKey_, hex, clear), 0);
    return clear;
  }

 private:
  DialogScript* script_ = nullptr;
};

// The digit of a keypad key: revealed from its protected caption.
int KeyDigit(const CTransSet& d, int key) {
  const CGraphicKeyboard& k = d.Keypad();
  // Keypad command ids begin at kTransSetFirstDigitKey, so subtracting it gives the key's index on
  // the keyboard.
  const int index = key - kTransSetFirstDigitKey;
  const SecureBytes units = RevealText(k.KeyCaption(index), k.KeyOffset(index));
  // The first byte of the revealed caption is the digit character; an empty caption gives -1,
  // which no digit compares equal to.
  return units.empty() ? -1 : units[0] - '0';
}

// The key that carries a digit.
int KeyFor(const CTransSet& d, int digit) {
  // Searches the ten keypad keys for the one whose revealed caption is `digit`; -1 means none
  // carries it.
  for (int key = kTransSetFirstDigitKey; key < kTransSetFirstDigitKey + 10; ++key) {
    if (KeyDigit(d, key) == digit) return key;
  }
  return -1;
}

DialogScript::Action Type(WString digits) {
  // The digits are captured by value because the action runs later, during the dialog, after this
  // call has returned.
  return [digits](DialogModel& m) {
    auto& d = static_cast<CTransSet&>(m);
    for (char16_t c : digits) d.OnCommand(KeyFor(d, c - u'0'));
  };
}

TEST_F(TransSetTest, KeyTypesChooseTheKeyboardsTheLayoutAndTheSource) {
  struct Case {
    int keyType;
    bool graphic;
    bool compact;
    bool editShown;
    bool keypadShown;
    bool fixedOrder;
  };
  const Case cases[] = {
      {0, true, true, false, true, false},  {1, true, true, false, true, true},
      {2, false, true, true, false, false}, {3, true, false, false, true, false},
      {4, true, false, false, true, true},  {5, false, false, true, false, false},
      {6, false, false, true, false, true}, {9, true, true, false, true, false},  // 7 and more read as 0
  };
  for (const Case& c : cases) {
    // Each case presses Cancel at 400 ms, after the inspection at 200 ms has run.
    Script().Press(milliseconds(400), kIdCancel);
    std::vector<int> digits;
    bool compact = false;
    Script().At(milliseconds(200), [&](DialogModel& m) {
      auto& d = static_cast<CTransSet&>(m);
      compact = d.Compact();
      EXPECT_EQ(d.GraphicMode(), c.graphic) << c.keyType;
      EXPECT_EQ(d.Control(kTransSetAccountEdit).visible, c.editShown) << c.keyType;
      EXPECT_EQ(d.Control(kTransSetFirstDigitKey).visible, c.keypadShown) << c.keyType;
      EXPECT_EQ(d.Control(kTransSetDigitField).visible, c.keypadShown) << c.keyType;
      // The graphic radio is shown only in the non-compact layout.
      EXPECT_EQ(d.Control(kTransSetGraphicRadio).visible, !c.compact) << c.keyType;
      // The lists are there: the designated source is selected and OK is on.
      EXPECT_EQ(d.Source(), 0) << c.keyType;
      EXPECT_TRUE(d.OkEnabled()) << c.keyType;
      for (int key = kTransSetFirstDigitKey; key < kTransSetFirstDigitKey + 10; ++key)
        digits.push_back(KeyDigit(d, key));
    });
    // All three lists are given, so the designated source can be selected and OK enabled.
    Run run = Go(Descriptor(KeyType(c.keyType), kDesignated, kCommon, kBankList));
    EXPECT_EQ(run.result, kIdCancel);
    EXPECT_EQ(compact, c.compact) << c.keyType;
    EXPECT_EQ(run.dialog->Caption(), u"約定轉帳");
    std::vector<int> sorted = digits;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << c.keyType;
    // Key types 1, 4 and 6 use the fixed order, digits 1 to 9 and then 0.
    if (c.fixedOrder) {
      EXPECT_EQ(digits, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    }
    // A cancelled dialog leaves its records empty.
    EXPECT_TRUE(run.records.recordA.empty());
  }
}

TEST_F(TransSetTest, WithoutListsOnlyTheKeypadEnablesOk) {
  bool before = true;
  Script().At(milliseconds(200), [&](DialogModel& m) {
    auto& d = static_cast<CTransSet&>(m);
    before = d.OkEnabled();
    // With all lists empty, none of the three source radios can be chosen, and the keypad source 2
    // is the one in use.
    for (int s = 0; s < 3; ++s) EXPECT_FALSE(d.Control(kTransSetSourceRadio + s).enabled) << s;
    d.OnCommand(kIdOk);  // refused: nothing typed
  });
  Script().At(milliseconds(400), Type(u"12"));
  Script().At(milliseconds(600), [&](DialogModel& m) {
    auto& d = static_cast<CTransSet&>(m);
    EXPECT_TRUE(d.OkEnabled());
    EXPECT_EQ(d.Source(), 2);
    EXPECT_EQ(d.DigitCount(), 2);
    d.OnCommand(kTransSetCorrectKey);
    d.OnCommand(kTransSetCorrectKey);
    d.OnCommand(kTransSetCorrectKey);  // nothing left to remove
    EXPECT_FALSE(d.OkEnabled());
  });
  Script().Press(milliseconds(800), kIdCancel);
  Run run = Go(Descriptor(u"", u"", u"", u""));
  EXPECT_FALSE(before);
  // The only message box is the one from the refused OK at 200 ms.
  EXPECT_EQ(customer_.MessageTexts(), (std::vector<WString>{kTransSetNoAccount}));
  EXPECT_EQ(run.result, kIdCancel);
}

TEST_F(TransSetTest, CountdownShowsTheLastMinuteAndCancels) {
  std::vector<std::pair<int, bool>> seen;
  for (int at : {9, 11, 69}) {
    // The inspections fall 100 ms after the 9th, 11th and 69th seconds of a 70-second timeout.
    Script().At(seconds(at) + milliseconds(100), [&seen](DialogModel& m) {
      auto& d = static_cast<CTransSet&>(m);
      seen.emplace_back(d.SecondsLeft(), d.Control(kTransSetCountdown).visible);
    });
  }
  Run run = Go(Descriptor(u"<TimeOut>70</TimeOut>", kDesignated, u"", u""));
  EXPECT_EQ(run.result, kIdCancel);
  // Seconds left are rounded up: 70 - 9.1 = 60.9 is shown as 61; the countdown becomes visible
  // below 61 (at 59 here).
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{61, false}, {59, true}, {1, true}}));
  EXPECT_EQ(run.dialog->Control(kTransSetCountdown).text, u"  0 秒後自動登出");
  // The dialog closes at exactly 70 seconds on the virtual clock.
  EXPECT_EQ(clock_.Elapsed(), seconds(70));
  EXPECT_EQ(customer_.MessageTexts(), (std::vector<WString>{kTransSetTimedOut}));

  // A missing descriptor ends at once.
  Run none = Go(std::nullopt);
  EXPECT_EQ(none.result, kIdCancel);
  EXPECT_EQ(customer_.MessageTexts().back(), kMsgBadDescriptor);
}

TEST_F(TransSetTest, KeypadAccountBuildsTheTypedRecords) {
  // The keypad field holds at most 16 digits.
  Script().At(milliseconds(200), Type(u"12345678901234567"));  // the 17th digit is refused
  Script().At(milliseconds(300), [](DialogModel& m) {
    auto& d = static_cast<CTransSet&>(m);
    EXPECT_EQ(d.DigitCount(), 16);
    d.OnCommand(kTransSetClearKey);
    EXPECT_EQ(d.DigitCount(), 0);
    // Chooses entry 0 of the bank list in the third combo as the destination bank.
    d.OnSelect(kTransSetCombos[2], 0);
    d.OnCommand(kTransSetAddCommon);  // checked: the account joins the common list
  });
  Script().At(milliseconds(400), Type(u"4000123"));
  Script().Press(milliseconds(600), kIdOk);
  Run run = Go(Descriptor(KeyType(1), u"", u"", kBankList));
  ASSERT_EQ(run.result, kIdOk);
  // Record A holds the account left-padded with zeros to 16 digits, then a single digit (3 here,
  // where the list cases give 0 and 1), then the chosen bank entry; record B holds the bank code,
  // the unpadded account, the same digit, 2523 and an empty e-mail.
  EXPECT_EQ(run.records.recordA, u"00000000040001233測試銀行%%012");
  EXPECT_EQ(run.records.recordB, u"012||4000123||3||2523||");
  EXPECT_EQ(Decipher(run.records.encA), run.records.recordA);
  EXPECT_EQ(Decipher(run.records.encB), run.records.recordB);
  // A successful run raises no message box.
  EXPECT_TRUE(customer_.Messages().empty());
}

TEST_F(TransSetTest, ListSourcesBuildTheirRecordsWithTheEmail) {
  struct Case {
    const char* name;
    std::function<void(CTransSet&)> act;
    WString a;
    WString b;
  };
  const Case cases[] = {
      {"designated", [](CTransSet&) {}, u"00001111222233330薪轉帳戶%%012",
       u"0120||0000111122223333||0||2523||"},
      {"common, its extra fills the e-mail", [](CTransSet& d) { d.OnFocus(kTransSetCombos[1]); },
       u"00004444555566661房東%%012$$landlord@example.test",
       u"0120||0000444455556666||1||2523||landlord@example.test||"},
      {"common by its radio, e-mail typed on",
       [](CTransSet& d) {
         d.OnCommand(kTransSetSourceRadio + 1);
         // The typed ";x" is added after the e-mail that selecting the entry filled in.
         for (char16_t c : WString(u";x")) d.OnChar(kTransSetEmailEdit, c);
       },
       u"00004444555566661房東%%012$$landlord@example.test;x",
       u"0120||0000444455556666||1||2523||landlord@example.test;x||"},
  };
  for (const Case& c : cases) {
    Script().At(milliseconds(200), [&c](DialogModel& m) { c.act(static_cast<CTransSet&>(m)); });
    Script().Press(milliseconds(400), kIdOk);
    Run run = Go(Descriptor(KeyType(3), kDesignated, kCommon, kBankList));
    ASSERT_EQ(run.result, kIdOk) << c.name;
    EXPECT_EQ(run.records.recordA, c.a) << c.name;
    EXPECT_EQ(run.records.recordB, c.b) << c.name;
    EXPECT_EQ(Decipher(run.records.encB), c.b) << c.name;
  }
  // Without the session texts nothing is enciphered: the dialog says so and
  // gives no records.
  CTransSet plain(Descriptor(u"", kDesignated, u"", u""), std::nullopt, std::nullopt, 0);
  Script().Press(milliseconds(200), kIdOk);
  EXPECT_EQ(customer_.RunDialog(plain), kIdOk);
  EXPECT_TRUE(plain.TakeResult().recordA.empty());
  EXPECT_EQ(customer_.MessageTexts().back(), kMsgRecordCipherFailed);
}

TEST_F(TransSetTest, EditsFilterWhatIsTypedAndPasted) {
  Script().At(milliseconds(200), [](DialogModel& m) {
    auto& d = static_cast<CTransSet&>(m);
    // Enter is taken by the dialog and does not end it; the run still ends with the scripted OK at
    // 400 ms.
    EXPECT_TRUE(d.OnKeyDown(DialogKey::Enter));
    // The account edit, computer keyboard (KeyType 5): digits only, at most 16.
    d.OnFocus(kTransSetAccountEdit);
    EXPECT_EQ(d.Source(), 2);
    EXPECT_FALSE(d.OnChar(kTransSetAccountEdit, u'a'));
    EXPECT_TRUE(d.OnChar(kTransSetAccountEdit, u'7'));
    EXPECT_TRUE(d.OkEnabled());
    EXPECT_TRUE(d.OnChar(kTransSetAccountEdit, u'\b'));
    EXPECT_FALSE(d.OkEnabled());
    // A paste that contains any non-digit is refused whole and shows kTransSetPasteNotDigits.
    EXPECT_FALSE(d.OnPaste(kTransSetAccountEdit, u"12a4"));
    // A 20-digit paste is accepted but cut to 16 digits, which fills the edit, so the next '1' is
    // refused.
    EXPECT_TRUE(d.OnPaste(kTransSetAccountEdit, u"12345678901234567890"));
    EXPECT_FALSE(d.OnChar(kTransSetAccountEdit, u'1'));
    // The e-mail edit: e-mail characters and ';', never two equal | ; @ % side by side.
    for (char16_t c : WString(u"a@@b;;c||d%%e f#")) d.OnChar(kTransSetEmailEdit, c);
    // This paste is refused with kTransSetPasteNotEmail, while ".tw" is appended after the typed
    // text.
    EXPECT_FALSE(d.OnPaste(kTransSetEmailEdit, u"x;y"));
    EXPECT_TRUE(d.OnPaste(kTransSetEmailEdit, u".tw"));
  });
  Script().Press(milliseconds(400), kIdOk);
  Run run = Go(Descriptor(KeyType(5), u"", u"", kBankList));
  ASSERT_EQ(run.result, kIdOk);
  EXPECT_EQ(run.records.recordB, u"012||1234567890123456||2||2523||a@b;c|d%ef#.tw||");
  EXPECT_EQ(customer_.MessageTexts(),
            (std::vector<WString>{kTransSetPasteNotDigits, kTransSetPasteNotEmail}));

  // An empty account edit is refused and the dialog stays.
  Script().Press(milliseconds(200), kIdOk).Press(milliseconds(400), kIdCancel);
  EXPECT_EQ(Go(Descriptor(KeyType(2), u"", u"", kBankList)).result, kIdCancel);
  EXPECT_EQ(customer_.MessageTexts().back(), kTransSetNoAccount);
}

// --- TransferProc / TransferProcSnd against the virtual card ----------------

const WString kAccount = u"8120001234567890";
const WString kMoney = u"00000000123400";
// The hex VERIFY command the card is expected to receive as the third APDU.
const WString kVerify = u"0020001008123456FFFFFFFFFF";
WString Message(const WString& slot5) {
  // Tag 7 holds the same account as kAccount, with a leading space; slot 5 is the text that varies
  // between cases.
  return u"<Tag1>轉帳</Tag1><Tag5>" + slot5 + u"</Tag5><Tag7> 8120001234567890</Tag7><Tag13>1234</Tag13>";
}

class TransferProcTest : public TransSetTest {
 protected:
  static void SetUpTestSuite() {
    // Sets the process time zone to UTC once for the whole suite, so any local-time formatting
    // done under test gives the same result on every machine.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // A bench card with a reader keypad, which TransferProcSnd relies on to collect the PIN.
  CardBench bench_{testing::DemoProfile(), /*keypad=*/true};
  CVarnok64Ctrl ctrl_;
  TransferProcTest() {
    // Dialogs go to the bench's scripted customer and timing follows the bench's clock.
    ctrl_.SetCustomerUi(&bench_.customer);
    ctrl_.SetClock(&bench_.clock);
  }
  // The customer types an account on the keypad and confirms both dialogs;
  // the keypad reader has the PIN typed when the transaction comes.
  void ConfirmTyped(const WString& account) {
    bench_.card->Keypad()->SetEntry({false, "123456", ""});
    bench_.customer.NextDialog().At(milliseconds(200), Type(account)).Press(milliseconds(400), kIdOk);
    // The second dialog waits for the card to be taken out at 1 s and put back at 2 s; OK is
    // pressed at 3 s.
    bench_.OutAndIn(bench_.customer.NextDialog(), seconds(1), seconds(2)).Press(seconds(3), kIdOk);
  }
  int32_t Proc(const Bstr& serviceType, const WString& slot5, const Bstr& password = Bstr(u"123456"),
               const Bstr& descriptor = Descriptor(KeyType(1), u"", u"", kBankList)) {
    return ctrl_.TransferProc(u"2521", u"FDID0001", u"CHK00001", kMoney, kAccount,
                              WString(testing::kBenchReaderW), password, Message(slot5), hash_, encKey_,
                              descriptor, serviceType);
  }
};

TEST_F(TransferProcTest, ServiceTypeAndFunctionCodeChooseTheTransaction) {
  struct Case {
    WString serviceType;
    WString slot5;
    std::string command;  // the transaction command and its code
  };
  // Service types 0 and 2 with the "012" text in slot 5 give the 50 command with code 2523;
  // service type 1 gives 40 with 2563; service type 2 with other text gives 40 with 2564.
  const Case cases[] = {
      {u"0", u"轉入 012 銀行", "00E21080502523"},
      {u"1", u"轉入 012 銀行", "00E21080402563"},
      {u"2", u"轉入 012 銀行", "00E21080502523"},
      {u"2", u"他行", "00E21080402564"},
  };
  for (const Case& c : cases) {
    ConfirmTyped(u"4000123");
    fakepcsc::ClearCalls();
    ASSERT_EQ(Proc(c.serviceType, c.slot5), 0) << LowBytes(c.slot5);
    const auto apdus = CardBench::Apdus();
    ASSERT_GE(apdus.size(), 4u);
    EXPECT_EQ(apdus[0], testing::kSelectApp);
    EXPECT_EQ(apdus[2], LowBytes(kVerify));
    // The code is characters 10 to 13 of the case's command, e.g. "2523"; in the APDU it is
    // hex-encoded, so it takes 8 characters.
    const std::string code = c.command.substr(10, 4);
    EXPECT_EQ(apdus[3].substr(0, 10), c.command.substr(0, 10)) << LowBytes(c.slot5);
    EXPECT_EQ(apdus[3].substr(10, 8), testing::HexOf(code));
    if (c.command.substr(8, 2) == "50") {  // the transfer carries the account from record A
      // The 16-digit account from record A starts 48 data bytes after the code's start, which is
      // 96 hex characters, and itself takes 32 hex characters.
      EXPECT_EQ(apdus[3].substr(10 + 2 * 48, 32), testing::HexOf("0000000004000123"));
    }
    // The response serial number counts the transactions: case index plus one, padded to 8
    // characters, e.g. "00000001" for the first.
    EXPECT_EQ(*ctrl_.GetRespSNUM(), u"0000000" + Widen(std::to_string(&c - cases + 1)));
    EXPECT_EQ(*ctrl_.GetClearImportAccount(), u"012||4000123||2||" + Widen(code) + u"||");
    EXPECT_EQ(Decipher(*ctrl_.GetEncImportAccount()), *ctrl_.GetClearImportAccount());
    // Every card handle is closed again after each call.
    EXPECT_EQ(bench_.OpenHandles(), 0u);
  }

  // TransferProcSnd verifies no PIN: the reader's keypad collects it.
  ConfirmTyped(u"4000123");
  fakepcsc::ClearCalls();
  EXPECT_EQ(ctrl_.TransferProcSnd(u"2521", u"FDID0001", u"CHK00001", kMoney, kAccount,
                                  WString(testing::kBenchReaderW), Message(u"轉入 012 銀行"), hash_, encKey_,
                                  Descriptor(KeyType(1), u"", u"", kBankList), u"0"),
            0);
  // No APDU that TransferProcSnd sends starts with the VERIFY header.
  for (const auto& apdu : CardBench::Apdus()) EXPECT_NE(apdu.substr(0, 4), "0020");
}

TEST_F(TransferProcTest, ArgumentsAndDialogEndsGiveTheirCodes) {
  // A 254-character key gets past the length check that the 255-character key fails, so the later
  // cases reach their own checks.
  const WString key254 = encKey_.substr(0, 254);
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t rc;
  };
  // Builds a deferred call that captures its arguments by value, so each case runs only inside the
  // loop below.
  auto call = [this](Bstr password, Bstr hash, Bstr key, Bstr descriptor, Bstr service,
                     Bstr money = Bstr(kMoney)) {
    return [=, this] {
      return ctrl_.TransferProc(u"2521", u"FDID0001", u"CHK00001", money, kAccount,
                                WString(testing::kBenchReaderW), password, Message(u"他行"), hash, key,
                                descriptor, service);
    };
  };
  const Bstr desc = Descriptor(u"", kDesignated, u"", u"");
  const Case cases[] = {
      {"no password", call(std::nullopt, hash_, encKey_, desc, u"0"), kCardMissingArgument},
      {"no amount", call(u"123456", hash_, encKey_, desc, u"0", std::nullopt), kCardMissingArgument},
      {"short amount", call(u"123456", hash_, encKey_, desc, u"0", kMoney.substr(1)), kCardWrongLength},
      {"no hash", call(u"123456", std::nullopt, encKey_, desc, u"0"), kCardWrongLength},
      {"key of 255", call(u"123456", hash_, encKey_.substr(0, 255), desc, u"0"), kCardWrongLength},
      {"no service type", call(u"123456", hash_, encKey_, desc, std::nullopt), kCardMissingArgument},
      {"service type 3", call(u"123456", hash_, encKey_, desc, u"3"), kTransferBadServiceType},
      {"two AtmNode", call(u"123456", hash_, key254, Node(u"a", u"") + Node(u"b", u""), u"0"),
       kTransferTooFewNodes},
      {"no descriptor", call(u"123456", hash_, key254, std::nullopt, u"0"), kTransferTooFewNodes},
      {"CTransSet cancelled", call(u"123456", hash_, key254, desc, u"0"), kCardCancelled},
  };
  for (const Case& c : cases) {
    // Only the cancel case reaches CTransSet; every other case returns before any dialog opens, so
    // only it needs a script.
    if (c.rc == kCardCancelled) bench_.customer.NextDialog().Press(milliseconds(200), kIdCancel);
    EXPECT_EQ(c.call(), c.rc) << c.name;
    // Every failure path also closes its card handles and PC/SC contexts.
    EXPECT_EQ(bench_.OpenHandles(), 0u) << c.name;
    EXPECT_EQ(fakepcsc::OpenContexts(), 0u) << c.name;
  }

  // The confirmation dialog: the account not in its message, or no card pulled.
  bench_.customer.NextDialog().Press(milliseconds(200), kIdOk);
  // The account passed in differs from the one in the message's tag 7.
  EXPECT_EQ(ctrl_.TransferProc(u"2521", u"FDID0001", u"CHK00001", kMoney, u"8120009999999999",
                               WString(testing::kBenchReaderW), u"123456", Message(u"他行"), hash_, encKey_,
                               desc, u"0"),
            kCardAccountMismatch);
  bench_.customer.NextDialog().Press(milliseconds(200), kIdOk);
  EXPECT_EQ(Proc(u"0", u"他行", u"123456", desc), kCardCancelled);  // the countdown runs out
  EXPECT_EQ(bench_.OpenHandles(), 0u);

  // A page the allow list does not name is refused before the card is touched.
  {
    // The allowed origin is only a prefix of the host page's address, so the page does not count
    // as allowed.
    test::ScopedAllowList list({"https://bank.example"});
    test::FixedHostSite site(u"https://bank.example.evil.test/");
    ctrl_.SetHostSite(&site);
    fakepcsc::ClearCalls();
    EXPECT_EQ(Proc(u"0", u"他行", u"123456", desc), 0x1103);
    EXPECT_EQ(
        ctrl_.TransferProcSnd(u"2521", u"FDID0001", u"CHK00001", kMoney, kAccount,
                              WString(testing::kBenchReaderW), Message(u"他行"), hash_, encKey_, desc, u"0"),
        0x1103);
    // No APDU at all reaches the card for a refused page.
    EXPECT_TRUE(CardBench::Apdus().empty());
    EXPECT_EQ(bench_.OpenHandles(), 0u);
    // Clears the host site so the wrong-PIN case after this block runs without the allow check.
    ctrl_.SetHostSite(nullptr);
  }

  // A wrong PIN stops before the transaction.
  bench_.customer.NextDialog().Press(milliseconds(200), kIdOk);
  bench_.OutAndIn(bench_.customer.NextDialog(), seconds(1), seconds(2)).Press(seconds(3), kIdOk);
  EXPECT_EQ(Proc(u"0", u"他行", u"654321", desc), kCardPinWrong);
  // The serial number stays empty because no transaction was sent.
  EXPECT_EQ(*ctrl_.GetRespSNUM(), u"");
}

}  // namespace
}  // namespace varnok64
