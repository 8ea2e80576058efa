// The common-account form (CWebComDlg) driven by a scripted customer, and the
// CommAccountProc flow against the virtual card in a fake reader: argument
// and reader checks, the form, its summary on the confirmation dialog, the
// PIN on the card or on the reader's keypad, and the results.

#include "dialogs/web_com.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/try_firm.h"
#include "crypto/encoding.h"
#include "crypto/session.h"
#include "crypto/session_codes.h"
#include "support/card_bench.h"
#include "unit/crypto/crypto_test_support.h"

namespace varnok64 {
namespace {

using std::chrono::seconds;
using testing::CardBench;
using testing::DialogScript;
using testing_support::KeyMaterialFixture;
using testing_support::Keys;
using testing_support::W;

// The whole command the card receives when 123456 is checked against it. Other checks compare only
// its first ten hex digits, and the wrong-PIN case shows that those digits are the same whatever
// PIN was typed.
const std::string kVerify123456 = "0020001008123456FFFFFFFFFF";

// <AtmNode Name Type KeyType [more attributes]>content</AtmNode>
WString Node(const WString& name, char16_t type, char16_t keyType, const WString& more = u"",
             const WString& content = u"") {
  // `more` is pasted straight after KeyType's closing quote, so it must begin with a space.
  // Example: Node(u"A", u'3', u'0', u" min=\"3\"") gives <AtmNode Name="A" Type="3" KeyType="0"
  // min="3"></AtmNode>. A node without content closes at once.
  return u"<AtmNode Name=\"" + name + u"\" Type=\"" + type + u"\" KeyType=\"" + keyType + u"\"" + more +
         u">" + content + u"</AtmNode>";
}

// With <KeyOrder> 1 the keys stand in order: digits 1..9, 0, then A..Z.
WString Form(const WString& nodes, const WString& head = u"") {
  // The head goes between KeyOrder and the nodes, which is where the tests put TimeOut and
  // FunType.
  return u"<Caption>常用帳號</Caption><Title>新增常用帳號</Title><KeyOrder>1</KeyOrder>" + head + nodes;
}

// Downcasts the model that a dialog script hands to its callbacks. This is only valid while the
// dialog being run is a CWebComDlg; confirmation steps cast to CTryFirm instead.
CWebComDlg& Form(DialogModel& model) { return static_cast<CWebComDlg&>(model); }

// Types text on the graphic keyboard into a row.
void TypeOn(CWebComDlg& form, int row, std::string_view text) {
  // The row is activated first so that the keyboard keys which follow go into it.
  form.ActivateRow(row);
  for (char c : text) {
    // Key index under KeyOrder 1: '1'..'9' become 0..8 and '0' becomes 9, so '5' gives (5+9)%10 =
    // 4 and '0' gives (0+9)%10 = 9. 'A' gives 10 and 'Z' gives 35. The text is expected to hold
    // only digits and capital letters.
    const int key = (c >= '0' && c <= '9') ? (c - '0' + 9) % 10 : 10 + (c - 'A');
    form.OnCommand(kKeyboardFirstDigitId + key);
  }
}

class WebCom : public ::testing::Test {
 protected:
  // Members are built in declaration order: keys_ first, then bank_ from Keys(), then key_ issued
  // by bank_. Every form and every Encipher or Decipher call shares key_'s hash and enciphered
  // key. The dereference takes for granted that IssueSessionKey succeeds.
  KeyMaterialFixture keys_;
  bank::BankSide bank_{Keys().server, Keys().client};
  bank::BankSide::SessionKeyMessage key_ = *bank_.IssueSessionKey(16);
  Bstr hash_ = W(key_.keyHash);
  Bstr encKey_ = W(key_.encryptedKey);

  // The page's side: a list or default enciphered with the session key, in hex.
  WString Encipher(const WString& plain) {
    auto length = static_cast<int32_t>(plain.size());
    WString cipher;
    // Encipher and Decipher call the same helper and differ only in the two integer arguments. The
    // EXPECT makes a helper failure show in the test that used it.
    EXPECT_EQ(SessionCipherText(hash_, encKey_, 0, 3, length, plain, cipher), kHelperOk);
    // Each character of the cipher text is taken as one byte and written out as wide hex, the form
    // these tests put into a Ciph="1" node.
    Bytes bytes(cipher.begin(), cipher.end());
    WString hex;
    BytesToWideHex(bytes.size(), bytes.data(), hex);
    return hex;
  }
  WString Decipher(const WString& hex) {
    auto length = static_cast<int32_t>(hex.size());
    WString clear;
    // Takes the hex as EncText gives it back and returns the plain text, so tests can hold EncText
    // against ClearText.
    EXPECT_EQ(SessionCipherText(hash_, encKey_, 1, 1, length, hex, clear), kHelperOk);
    return clear;
  }
};

// --- The form -------------------------------------------------------------------

TEST_F(WebCom, ClearTextJoinsTheValuesByKindOfField) {
  CardBench bench;
  const ReaderSlot slot = bench.Connect();
  struct Case {
    const char* what;
    WString nodes;
    std::function<void(CWebComDlg&)> fill;
    WString clear;
  };
  // 77 x's and "%%81234" make 84 characters. Cut to 80 they end in "%%8", so A gives "8". B's
  // Default 1 picks its second item "plain", which has no %% and gives an empty code, hence
  // "8||||".
  const WString longItem = WString(77, u'x') + u"%%81234";  // 80 characters end after the code's "8"
  const Case cases[] = {
      {"two drop-downs and a digits field on the keyboard",
       Node(u"銀行", u'0', u'0', u" Default=\"1\"", u"台灣銀行%%004||1;;土地銀行%%005||2") +
           Node(u"分行", u'1', u'0', u"", u"總行%%0001") + Node(u"帳號", u'3', u'0', u" Default=\"16\""),
       [](CWebComDlg& f) { TypeOn(f, 2, "0012345"); }, u"005||000||0012345||"},
      {"secret text ends with ;;, the PIN field adds nothing",
       Node(u"暗碼", u'7', u'7') + Node(u"密碼", u'6', u'7'),
       [](CWebComDlg& f) {
         TypeOn(f, 0, "AB12");
         TypeOn(f, 1, "123456");
       },
       u"AB12;;"},
      {"a PIN typed on the digits keys stays out of the clear text too",
       Node(u"密碼", u'6', u'0') + Node(u"帳號", u'3', u'2'),
       [](CWebComDlg& f) {
         TypeOn(f, 0, "123456");
         // KeyType 2 fields are filled through SetEditText here and in the other tests; the other
         // fields are filled through the keyboard.
         f.SetEditText(1, u"778899");
       },
       u"778899||"},
      {"an item is cut to 80 characters before its code is taken; no %% gives no code",
       Node(u"A", u'2', u'0', u"", longItem + u";;plain") +
           Node(u"B", u'2', u'0', u" Default=\"1\"", u"z;;plain"),
       nullptr, u"8||||"},
      {"a KeyType outside the table types on the keyboard", Node(u"代碼", u'4', u'9'),
       [](CWebComDlg& f) { TypeOn(f, 0, "Z9"); }, u"Z9||"},
  };
  // One bench and one reader slot serve all cases. Each case builds a fresh form and queues one
  // scripted dialog.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CWebComDlg form(Form(c.nodes), hash_, encKey_, slot);
    DialogScript& script = bench.customer.NextDialog();
    // The fill runs one second in and OK is pressed at two. The long-item case has no fill and
    // relies on its list items and defaults alone.
    if (c.fill) script.At(seconds(1), [&](DialogModel& m) { c.fill(Form(m)); });
    script.Press(seconds(2), kIdOk);
    EXPECT_EQ(bench.customer.RunDialog(form), kWebComOk);
    EXPECT_EQ(form.ClearText(), c.clear);
    // Deciphering EncText must give back exactly ClearText, so both results carry the same values.
    EXPECT_EQ(Decipher(form.EncText()), c.clear);
  }
  // Checked once after all cases: no case may have raised a message box.
  EXPECT_TRUE(bench.customer.Messages().empty());
}

TEST_F(WebCom, PinFieldIsCheckedOnTheCard) {
  CardBench bench;
  const ReaderSlot slot = bench.Connect();
  const WString nodes = Node(u"帳號", u'3', u'0') + Node(u"密碼", u'6', u'7') + Node(u"名稱", u'4', u'9');
  struct Case {
    const char* pin;
    int result;
  };
  // The card accepts 123456. With 654321 the dialog ends with kWebComPinRefused even though OK was
  // pressed.
  for (const Case& c : {Case{"123456", kWebComOk}, Case{"654321", kWebComPinRefused}}) {
    // Empties the recorded card commands so that Apdus() holds only this run's.
    fakepcsc::ClearCalls();
    CWebComDlg form(Form(nodes), hash_, encKey_, slot);
    bench.customer.NextDialog()
        .At(seconds(1),
            [&](DialogModel& m) {
              // Rows 0 and 2 sit on either side of the PIN row, so the summary can be checked to
              // skip the PIN and keep its neighbours.
              TypeOn(Form(m), 0, "12");
              TypeOn(Form(m), 1, c.pin);
              TypeOn(Form(m), 2, "AB");
            })
        .Press(seconds(2), kIdOk);
    EXPECT_EQ(bench.customer.RunDialog(form), c.result) << c.pin;
    // The PIN check is the last command sent to the card in both cases, whichever PIN was typed.
    ASSERT_FALSE(CardBench::Apdus().empty());
    EXPECT_EQ(CardBench::Apdus().back().substr(0, 10), "0020001008");
    if (c.result == kWebComOk) {
      EXPECT_EQ(CardBench::Apdus().back(), kVerify123456);
      // The summary: Tag4/Tag5 for the first field, Tag6/Tag7 for the third.
      const auto summary = BuildConfirmationMessage(form.Title(), form.SummaryFields());
      ASSERT_TRUE(summary);
      EXPECT_NE(summary->find(u"<Tag4>帳號</Tag4> <Tag5>12</Tag5> <Tag6>名稱</Tag6> <Tag7>AB</Tag7> </MSG>"),
                WString::npos);
      EXPECT_EQ(summary->find(u"123456"), WString::npos);
    } else {
      // A refused PIN leaves both results empty instead of holding the other fields' values.
      EXPECT_TRUE(form.ClearText().empty());
      EXPECT_TRUE(form.EncText().empty());
    }
  }
}

TEST_F(WebCom, DescriptorFaultsAreReportedAndTheFormGoesOnWithoutThem) {
  CardBench bench;
  const ReaderSlot slot = bench.Connect();
  struct Case {
    const char* what;
    Bstr descriptor;
    std::vector<WString> messages;
    int result;
  };
  // Forty A's that were never enciphered. Deciphering them fails and the list-failure message is
  // shown, while the form itself still ends with OK.
  const WString forty(40, u'A');
  const Case cases[] = {
      {"no descriptor", std::nullopt, {u"請確認正確XML資料"}, kWebComCancelled},
      {"empty descriptor", WString(), {u"請確認正確XML資料"}, kWebComCancelled},
      {"enciphered list of 40 characters",
       Form(Node(u"L", u'0', u'0', u" Ciph=\"1\"", forty)),
       {u"獲取XML下拉選單資料失敗"},
       kWebComOk},
      {"empty enciphered list",
       Form(Node(u"L", u'0', u'0', u" Ciph=\"1\"")),
       {u"無XML下拉選單資料"},
       kWebComOk},
      {"bad default: the later defaults are not read",
       Form(Node(u"A", u'3', u'2', u"", u"12") + Node(u"B", u'3', u'2', u"", u"1a") +
            Node(u"C", u'4', u'2', u"", u"ok")),
       {u"第2項之預設值錯誤,忽略"},
       kWebComOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Messages pile up on the shared customer, so only those shown during this case are compared.
    const std::size_t before = bench.customer.Messages().size();
    // The descriptor goes in as given, absent or empty included. Those two end as cancelled
    // although OK is pressed.
    CWebComDlg form(c.descriptor, hash_, encKey_, slot);
    bench.customer.NextDialog().Press(seconds(1), kIdOk);
    EXPECT_EQ(bench.customer.RunDialog(form), c.result);
    std::vector<WString> shown;
    for (std::size_t i = before; i < bench.customer.Messages().size(); ++i)
      shown.push_back(bench.customer.Messages()[i].text);
    EXPECT_EQ(shown, c.messages);
    // Each drop-down row must end disabled. The only drop-downs in these descriptors are the two
    // lists that could not be read.
    for (int row = 0; row < form.FieldCount(); ++row) {
      if (form.Field(row).DropDown()) {
        EXPECT_FALSE(form.Field(row).listEnabled);
      }
    }
    // Only the bad-default case has three fields. "12" is kept. "1a" is refused in the digits
    // field and reported as item 2, counting from one. C's valid "ok" is not read either, because
    // reading stops at the first bad default.
    if (form.FieldCount() == 3) {
      EXPECT_EQ(form.Field(0).edit, u"12");
      EXPECT_EQ(form.Field(1).edit, u"");
      EXPECT_EQ(form.Field(2).edit, u"");
    }
  }
}

TEST_F(WebCom, EncipheredListsAndDefaultsAreDeciphered) {
  CardBench bench;
  const ReaderSlot slot = bench.Connect();
  // The list and the default are both enciphered under the fixture's session key, as a page would
  // send them.
  const WString nodes = Node(u"L", u'0', u'0', u" Ciph=\"1\"", Encipher(u"台北%%812||1;;高雄%%813||2")) +
                        Node(u"D", u'3', u'0', u" Ciph=\"1\"", Encipher(u"4455"));
  CWebComDlg form(Form(nodes), hash_, encKey_, slot);
  bench.customer.NextDialog().Press(seconds(1), kIdOk);
  EXPECT_EQ(bench.customer.RunDialog(form), kWebComOk);
  // Both items survive deciphering. With no Default, the first item's code 812 goes into the clear
  // text ahead of the deciphered default.
  EXPECT_EQ(form.Field(0).list.items.size(), 2u);
  EXPECT_EQ(form.ClearText(), u"812||4455||");
  EXPECT_TRUE(bench.customer.Messages().empty());
}

TEST_F(WebCom, OkWaitsForEveryMinimumAndForTypedKeyboardFields) {
  CardBench bench;
  const ReaderSlot slot = bench.Connect();
  // A needs at least 3 keyboard digits; B, a KeyType 2 field, needs at least 2 characters in its
  // edit box.
  CWebComDlg form(Form(Node(u"A", u'3', u'0', u" min=\"3\"") + Node(u"B", u'5', u'2', u" min=\"2\"")), hash_,
                  encKey_, slot);
  std::vector<bool> enabled;
  // Each look records whether OK is enabled at that moment. A look queued at the same time as a
  // change runs after it.
  auto look = [&](DialogModel& m) { enabled.push_back(Form(m).OkEnabled()); };
  bench.customer.NextDialog()
      .At(seconds(1), look)
      .At(seconds(2), [](DialogModel& m) { TypeOn(Form(m), 0, "123"); })
      .At(seconds(2), look)
      .At(seconds(3), [](DialogModel& m) { Form(m).SetEditText(1, u"x"); })
      .At(seconds(3), look)
      .At(seconds(4), [](DialogModel& m) { Form(m).SetEditText(1, u"xy"); })
      .At(seconds(4), look)
      .At(seconds(5), [](DialogModel& m) { Form(m).OnCommand(kKeyboardCorrectId); })
      .At(seconds(5), look)
      .Press(seconds(6), kIdOk)  // disabled: nothing happens
      .At(seconds(7), [](DialogModel& m) { TypeOn(Form(m), 0, "4"); })
      .Press(seconds(8), kIdOk);
  EXPECT_EQ(bench.customer.RunDialog(form), kWebComOk);
  // Trace: nothing typed; then A holds 3 digits but B is empty; then B's "x" is under its minimum;
  // then both minimums are met; then Correct takes A's last digit and leaves "12", so OK goes off
  // again. The OK press at six does nothing, and "4" brings A back to three digits.
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true, false}));
  // Correct removed the 3 and the later 4 was appended, so A holds 124.
  EXPECT_EQ(form.ClearText(), u"124||xy||");

  // Without a minimum an empty keyboard field is asked for, and the form
  // keeps counting down.
  CWebComDlg empty(Form(Node(u"A", u'3', u'0'), u"<TimeOut>5</TimeOut>"), hash_, encKey_, slot);
  bench.customer.NextDialog().Press(seconds(1), kIdOk);
  // OK with the keyboard field empty asks for item 1 instead of closing. The form then runs out
  // its 5 seconds and cancels.
  EXPECT_EQ(bench.customer.RunDialog(empty), kWebComCancelled);
  // The messages come in order: the request for item 1, then the timeout message.
  EXPECT_EQ(bench.customer.MessageTexts(),
            (std::vector<WString>{u"請輸入第 1 項資料", u"交易時間逾時，請重新執行交易 !"}));
}

TEST_F(WebCom, FunType2ConfirmsDefaultsAndTakesOnlyTheSecretFields) {
  CardBench bench;
  const ReaderSlot slot = bench.Connect();
  CWebComDlg form(
      Form(Node(u"帳號", u'3', u'0', u"", u"0099") + Node(u"密碼", u'6', u'7'), u"<FunType>2</FunType>"),
      hash_, encKey_, slot);
  bool okAtStart = false;
  int activeAtStart = -1;
  bench.customer.NextDialog()
      .At(seconds(1),
          [&](DialogModel& m) {
            // With FunType 2, OK is on before anything is typed, since the default 0099 already
            // stands. The keyboard starts on the PIN row.
            okAtStart = Form(m).OkEnabled();
            activeAtStart = Form(m).Keyboard().ActiveField();
            Form(m).ActivateRow(0);  // not a secret field: the PIN stays active
            EXPECT_EQ(Form(m).Keyboard().ActiveField(), 1);
            TypeOn(Form(m), 1, "123456");
          })
      .Press(seconds(2), kIdOk);
  EXPECT_EQ(bench.customer.RunDialog(form), kWebComOk);
  EXPECT_TRUE(okAtStart);
  EXPECT_EQ(activeAtStart, 1);
  // Only the default reaches the clear text; the PIN typed on the keyboard does not.
  EXPECT_EQ(form.ClearText(), u"0099||");
}

TEST_F(WebCom, EditBoxesOfDigitsFieldsTakeDigitsOnly) {
  CardBench bench;
  const ReaderSlot slot = bench.Connect();
  CWebComDlg form(Form(Node(u"A", u'3', u'2') + Node(u"B", u'5', u'2')), hash_, encKey_, slot);
  bench.customer.NextDialog()
      .At(seconds(1),
          [](DialogModel& m) {
            CWebComDlg& f = Form(m);
            // In the digits field A, a digit and three control characters pass and a letter does
            // not. B takes any character.
            for (char16_t c : WString(u"7\b\x03\x16")) EXPECT_TRUE(f.AcceptEditCharacter(0, c));
            EXPECT_FALSE(f.AcceptEditCharacter(0, u'a'));
            EXPECT_TRUE(f.AcceptEditCharacter(1, u'a'));
            // A paste into A passes only if every character is a digit. B takes "01-23" as it
            // stands.
            EXPECT_TRUE(f.AcceptPaste(0, u"0123"));
            EXPECT_FALSE(f.AcceptPaste(0, u"01-23"));
            EXPECT_TRUE(f.AcceptPaste(1, u"01-23"));
            // The form consumes Enter but passes Escape on, and the Escape key sent at two seconds
            // then cancels the dialog.
            EXPECT_TRUE(f.OnKeyDown(DialogKey::Enter));
            EXPECT_FALSE(f.OnKeyDown(DialogKey::Escape));
          })
      .Key(seconds(2), DialogKey::Escape);
  EXPECT_EQ(bench.customer.RunDialog(form), kWebComCancelled);
  // The two refusals in A leave one message between them.
  EXPECT_EQ(bench.customer.MessageTexts(), (std::vector<WString>{u"必須為數字"}));
}

TEST_F(WebCom, CountdownShowsTheTimeOutAtOnceThenTheLastMinute) {
  CardBench bench;
  const ReaderSlot slot = bench.Connect();
  struct Seen {
    WString text;
    bool visible;
  };
  std::vector<Seen> seen;
  // Each look records the countdown's text and whether it is shown.
  auto look = [&](DialogModel& m) { seen.push_back({Form(m).CountdownText(), Form(m).CountdownVisible()}); };
  // Trace with a 62 second TimeOut: at 0 s the full "62" shows at once, unpadded. At 1.1 s it
  // reads " 61", padded to three places, and is hidden while more than a minute is left. At 2.1 s
  // " 60" brings it back. At 53.1 s it reads "  9".
  CWebComDlg form(Form(Node(u"A", u'3', u'0'), u"<TimeOut>62</TimeOut>"), hash_, encKey_, slot);
  bench.customer.NextDialog()
      .At(seconds(0), look)
      .At(std::chrono::milliseconds(1100), look)
      .At(std::chrono::milliseconds(2100), look)
      .At(std::chrono::milliseconds(53100), look);
  EXPECT_EQ(bench.customer.RunDialog(form), kWebComCancelled);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].text, u"62 秒後自動登出");
  EXPECT_TRUE(seen[0].visible);
  EXPECT_EQ(seen[1].text, u" 61 秒後自動登出");
  EXPECT_FALSE(seen[1].visible);
  EXPECT_EQ(seen[2].text, u" 60 秒後自動登出");
  EXPECT_TRUE(seen[2].visible);
  EXPECT_EQ(seen[3].text, u"  9 秒後自動登出");
  // The form ends by itself exactly at the TimeOut on the bench clock, and shows the timeout
  // message.
  EXPECT_EQ(bench.clock.Elapsed(), seconds(62));
  EXPECT_EQ(bench.customer.MessageTexts(), (std::vector<WString>{u"交易時間逾時，請重新執行交易 !"}));
}

// --- CommAccountProc ---------------------------------------------------------------

class CommAccount : public WebCom {
 protected:
  // Sentinel values: any write to either result by CommAccountOperation shows up in
  // ExpectUntouched.
  WString resp_ = u"old clear";
  WString enc_ = u"old enc";

  int32_t Call(CardBench& bench, const Bstr& reader, const Bstr& descriptor) {
    // bench.customer serves as the UI, so queued dialog scripts and recorded messages belong to
    // this bench.
    return CommAccountOperation(bench.customer, reader, hash_, encKey_, descriptor, resp_, enc_);
  }
  void ExpectUntouched() {
    EXPECT_EQ(resp_, u"old clear");
    EXPECT_EQ(enc_, u"old enc");
  }
};

TEST_F(CommAccount, ReaderChecksComeBeforeAnyDialog) {
  CardBench bench;
  const Bstr withPin = Form(Node(u"密碼", u'6', u'7'));
  const Bstr withoutPin = Form(Node(u"帳號", u'3', u'0') + Node(u"暗碼", u'7', u'7'));
  struct Case {
    Bstr reader;
    Bstr descriptor;
    int32_t rc;
  };
  // Each case fails before any form opens. The causes are: no name; a name that is refused; a
  // reader PC/SC cannot find, whose code is passed back as it is; or the bench reader when the
  // form has no PIN field and the reader has no keypad.
  const Case cases[] = {
      {std::nullopt, withPin, kCommAccountNoReaderName},
      {WString(u"Virtu"), withPin, kCommAccountBadReaderName},
      {WString(65, u'V'), withPin, kCommAccountBadReaderName},
      {WString(u"No Such Reader 00"), withPin, static_cast<int32_t>(0x80100009)},  // SCARD_E_UNKNOWN_READER
      // No PIN field in the form and no keypad on the reader.
      {WString(testing::kBenchReaderW), withoutPin, kCommAccountPinRefused},
  };
  // For each case, no command reaches the card and no reader handle is left open.
  for (const Case& c : cases) {
    fakepcsc::ClearCalls();
    EXPECT_EQ(Call(bench, c.reader, c.descriptor), c.rc);
    EXPECT_TRUE(CardBench::Apdus().empty());
    EXPECT_EQ(bench.OpenHandles(), 0u);
  }
  // No dialog of any kind was shown, and both sentinels stayed.
  EXPECT_TRUE(bench.customer.DialogKinds().empty());
  ExpectUntouched();
}

TEST_F(CommAccount, FormThenConfirmationThenResults) {
  CardBench bench;
  // The bank list has one item, so with no Default its code 004 is taken.
  const Bstr descriptor = Form(Node(u"帳號", u'3', u'0') + Node(u"密碼", u'6', u'7') +
                               Node(u"銀行", u'0', u'0', u"", u"台灣銀行%%004||1"));
  bench.customer.NextDialog()
      .At(seconds(1),
          [](DialogModel& m) {
            TypeOn(Form(m), 0, "5566");
            TypeOn(Form(m), 1, "123456");
          })
      .Press(seconds(2), kIdOk);
  WString confirmed;
  DialogScript& confirm = bench.customer.NextDialog();
  // At time zero the confirmation holds the form's title, then label and value pairs in slots 3 to
  // 6: the account and the bank. The PIN field between them is left out.
  confirm.At(seconds(0), [&](DialogModel& m) {
    const auto& slots = static_cast<CTryFirm&>(m).Slots();
    confirmed = slots[0] + u"|" + slots[3] + u"|" + slots[4] + u"|" + slots[5] + u"|" + slots[6];
    EXPECT_EQ(static_cast<CTryFirm&>(m).Mode(), kCommAccountModeForm);
  });
  // OK on the confirmation comes at three seconds, after the OutAndIn steps at one and two.
  bench.OutAndIn(confirm, seconds(1), seconds(2)).Press(seconds(3), kIdOk);

  EXPECT_EQ(Call(bench, WString(testing::kBenchReaderW), descriptor), kCommAccountOk);
  // The dialogs ran in order, form then confirmation, and nothing else was shown.
  EXPECT_EQ(bench.customer.DialogKinds(), (std::vector<std::string>{"CWebComDlg", "CTryFirm"}));
  EXPECT_EQ(confirmed, u"新增常用帳號|帳號|5566|銀行|台灣銀行");
  // Account 5566 and bank code 004, each followed by ||; the PIN adds nothing.
  EXPECT_EQ(resp_, u"5566||004||");
  EXPECT_EQ(Decipher(enc_), resp_);
  EXPECT_EQ(bench.OpenHandles(), 0u);
  EXPECT_TRUE(bench.customer.Messages().empty());
}

TEST_F(CommAccount, RefusalsAndCancelsLeaveTheResultsAndReleaseTheReader) {
  CardBench bench;
  const Bstr descriptor = Form(Node(u"帳號", u'3', u'0') + Node(u"密碼", u'6', u'7'));
  // Builds a fill step that types account 1 and the given PIN.
  auto fill = [](const char* pin) {
    return [pin](DialogModel& m) {
      TypeOn(Form(m), 0, "1");
      TypeOn(Form(m), 1, pin);
    };
  };
  struct Case {
    const char* what;
    std::function<void()> script;
    int32_t rc;
  };
  // Three ways to fail: the card refuses the PIN, the form is cancelled, or the confirmation is
  // cancelled after a correct PIN.
  const Case cases[] = {
      {"wrong PIN",
       [&] { bench.customer.NextDialog().At(seconds(1), fill("111111")).Press(seconds(2), kIdOk); },
       kCommAccountPinRefused},
      {"form cancelled", [&] { bench.customer.NextDialog().Press(seconds(1), kIdCancel); },
       kCommAccountCancelled},
      {"confirmation cancelled",
       [&] {
         bench.customer.NextDialog().At(seconds(1), fill("123456")).Press(seconds(2), kIdOk);
         bench.customer.NextDialog().Press(seconds(1), kIdCancel);
       },
       kCommAccountCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case queues its own dialogs just before its call.
    c.script();
    EXPECT_EQ(Call(bench, WString(testing::kBenchReaderW), descriptor), c.rc);
    EXPECT_EQ(bench.OpenHandles(), 0u);
    // In every case the reader is released and neither result is written.
    ExpectUntouched();
  }
}

TEST_F(CommAccount, WithoutPinFieldTheReaderKeypadTakesThePin) {
  const char kEzpad[] = "CASTLES EZpad 00 00";  // a class-80 keypad reader
  // The bench is built with a keypad reader under that name, and the card's keypad answers with
  // 123456.
  CardBench bench(testing::DemoProfile(), /*keypad=*/true, kEzpad);
  bench.card->Keypad()->SetEntry({false, "123456", ""});
  // With no PIN field the PIN is taken on the reader's keypad, and the confirmation shows keypad
  // mode.
  const Bstr descriptor = Form(Node(u"帳號", u'3', u'2', u"", u"778899"));
  bench.customer.NextDialog().Press(seconds(1), kIdOk);
  DialogScript& confirm = bench.customer.NextDialog();
  confirm.At(seconds(0),
             [](DialogModel& m) { EXPECT_EQ(static_cast<CTryFirm&>(m).Mode(), kCommAccountModeKeypad); });
  bench.OutAndIn(confirm, seconds(1), seconds(2)).Press(seconds(3), kIdOk);
  // Clears the recorded commands so that back() is this call's last command.
  fakepcsc::ClearCalls();
  EXPECT_EQ(Call(bench, W(kEzpad), descriptor), kCommAccountOk);
  // The last card command differs from the 0020001008 form used when the PIN comes from the form.
  EXPECT_EQ(CardBench::Apdus().back(), "80200010");
  // Only the default 778899 of the one digits field is in the result.
  EXPECT_EQ(resp_, u"778899||");
  // The cursor was changed twice around the call, on then off.
  EXPECT_EQ(bench.customer.CursorChanges(), (std::vector<bool>{true, false}));

  // Nothing typed on the keypad: the verification's code comes back, the
  // results stay.
  bench.card->Keypad()->ClearEntry();
  // The sentinels are reset so ExpectUntouched applies to the second call alone.
  resp_ = u"old clear";
  enc_ = u"old enc";
  bench.customer.NextDialog().Press(seconds(1), kIdOk);
  bench.OutAndIn(bench.customer.NextDialog(), seconds(1), seconds(2)).Press(seconds(3), kIdOk);
  // Only a code other than kCommAccountOk is required here.
  EXPECT_NE(Call(bench, W(kEzpad), descriptor), kCommAccountOk);
  ExpectUntouched();
  EXPECT_EQ(bench.OpenHandles(), 0u);
}

}  // namespace
}  // namespace varnok64
