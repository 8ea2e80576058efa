// PIN verification and change against the virtual card in a fake reader.

#include "card/pin.h"

#include <gtest/gtest.h>

#include "card/card_codes.h"
#include "support/card_bench.h"

namespace varnok64 {
namespace {

using std::chrono::seconds;
using testing::CardBench;
using testing::Hex;
using testing::kSelect00C2;
using testing::kSelect1001;
using testing::kSelectApp;

// The VERIFY APDU for PIN 123456: header 00 20 00 10, Lc 08, then the eight-byte block that
// BuildPinBlock makes. Each pair of digits fills one byte and the rest is F, so 123456 becomes 12
// 34 56 FF FF FF FF FF.
const std::string kVerify123456 = "0020001008123456FFFFFFFFFF";
// These two are the VERIFY commands the keypad forms send. The verification form sends all FF and
// the change form sends F0 repeated. The digits the customer types never appear in the APDU.
const std::string kVerifyFillerFF = "0020001008FFFFFFFFFFFFFFFF";
const std::string kVerifyFillerF0 = "0020001008F0F0F0F0F0F0F0F0";
// A READ RECORD (INS B2) of record 3 with P2 04 and Le 0x12, that is 18 bytes. The change forms
// that compare an account number send it after selecting file 1001.
const std::string kReadAccount = "00B2030412";

// BuildPinBlock packs the digits two per byte into 16 hex characters and pads the tail with F. An
// odd count leaves a lone F nibble, so 1234567 becomes 1234567 followed by nine F. The 5-digit PIN
// and the PIN with a letter both give kCardBadArgument, and the block must still come back as
// sixteen F rather than empty.
TEST(PinBlock, PackedDigitsThenF) {
  struct Case {
    const char16_t* pin;
    int32_t rc;
    const char* block;
  };
  const Case cases[] = {
      {u"123456", 0, "123456FFFFFFFFFF"},
      {u"1234567", 0, "1234567FFFFFFFFF"},
      {u"123456789012", 0, "123456789012FFFF"},
      {u"12345", kCardBadArgument, "FFFFFFFFFFFFFFFF"},
      {u"12a456", kCardBadArgument, "FFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases) {
    SecureBytes block;
    // The PIN is streamed with the failure so that a failing row can be identified.
    EXPECT_EQ(BuildPinBlock(c.pin, block), c.rc) << LowBytes(c.pin);
    EXPECT_EQ(Hex({block.begin(), block.end()}), c.block) << LowBytes(c.pin);
  }
}

// The operations check their arguments before any command: first presence, then length, then
// characters. 12345a7890123 has both a letter and 13 characters, and it gets kCardWrongLength, so
// the length check wins.
TEST(PinArguments, CheckedInOrderBeforeAnyCommand) {
  CardBench bench;
  ReaderSlot slot = bench.Connect();
  struct VerifyCase {
    Bstr pin;
    int32_t rc;
  };
  const VerifyCase verify[] = {
      {Bstr{}, kCardMissingArgument},
      {Bstr(u"12345"), kCardWrongLength},
      {Bstr(u"1234567890123"), kCardWrongLength},
      {Bstr(u"12345a"), kCardBadArgument},
      {Bstr(u"12345a7890123"), kCardWrongLength},  // length before characters
  };
  // Bstr{} is an absent argument, which is not the same as an empty string, and only Bstr{} gives
  // kCardMissingArgument.
  for (const auto& c : verify) EXPECT_EQ(VerifyPINOperation(slot, c.pin), c.rc);

  struct ChangeCase {
    Bstr oldPin, newPin;
    int32_t rc;
  };
  // ChangePINOperation checks presence of both PINs first, then both lengths, then the old PIN's
  // characters, then the new PIN's. So a bad old PIN yields wrong length when the new one is 13
  // long.
  const ChangeCase change[] = {
      {Bstr(u"1x"), Bstr{}, kCardMissingArgument},                  // presence of both first
      {Bstr(u"12x456"), Bstr(u"1234567890123"), kCardWrongLength},  // lengths before characters
      {Bstr(u"12x456"), Bstr(u"65y321"), kCardBadArgument},         // old PIN's characters
      {Bstr(u"123456"), Bstr(u"65y321"), kCardBadArgument},         // new PIN's characters
      {Bstr(u"123456"), Bstr(u"1234567890123"), kCardWrongLength},
  };
  for (const auto& c : change) EXPECT_EQ(ChangePINOperation(slot, c.oldPin, c.newPin), c.rc);
  // Not even the SELECT went out, so every rejection above happens before the application is
  // selected.
  EXPECT_TRUE(CardBench::Apdus().empty());
}

// For each outcome the card sees the same two APDUs, SELECT then VERIFY. Only the status mapping
// differs: a wrong PIN gives kCardPinWrong, no tries left gives kCardPinBlocked even for the right
// PIN, and a forced 6983 gives kCardVerifyOtherStatus.
TEST(PinVerify, ApdusAndStatusMapping) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> inject;  // answer of the VERIFY
    int tries;                            // tries left on the card
    const char16_t* pin;
    int32_t rc;
  };
  const Case cases[] = {
      {"right PIN", {}, 3, u"123456", 0},
      {"wrong PIN", {}, 3, u"654321", kCardPinWrong},
      {"blocked card", {}, 0, u"123456", kCardPinBlocked},
      {"other status", std::uint16_t{0x6983}, 3, u"123456", kCardVerifyOtherStatus},
  };
  for (const auto& c : cases) {
    auto profile = testing::DemoProfile();
    // A new profile and bench for each case, so the tries count and the injected status never leak
    // into the next case.
    profile.pinTriesLeft = c.tries;
    CardBench bench(profile);
    ReaderSlot slot = bench.Connect();
    // The second argument picks the command by its INS byte; here it is 0x20, the VERIFY.
    if (c.inject) bench.Financial().InjectStatus(*c.inject, 0x20);
    EXPECT_EQ(VerifyPINOperation(slot, Bstr(c.pin)), c.rc) << c.name;
    SecureBytes block;
    // The expected block is rebuilt with the same function, so the expected APDU follows each
    // case's PIN; its return code is ignored since every PIN here is valid.
    BuildPinBlock(c.pin, block);
    EXPECT_EQ(CardBench::Apdus(),
              (std::vector<std::string>{kSelectApp, "0020001008" + Hex({block.begin(), block.end()})}))
        << c.name;
  }
}

TEST(PinVerify, SelectFailureStopsBeforeVerify) {
  CardBench bench;
  ReaderSlot slot = bench.Connect();
  // Forcing the SELECT (INS A4) to fail yields kCardSelectFailed, and the log shows VERIFY was
  // never sent.
  bench.Financial().InjectStatus(0x6A82, 0xA4);
  EXPECT_EQ(VerifyPINOperation(slot, Bstr(u"123456")), kCardSelectFailed);
  EXPECT_EQ(CardBench::Apdus(), std::vector<std::string>{kSelectApp});
}

TEST(PinChange, VerifiesOldWritesNew) {
  CardBench bench;
  ReaderSlot slot = bench.Connect();
  // The change is SELECT, VERIFY of the old PIN, SELECT of file 00C2, then WRITE RECORD 00 D2 01
  // 04 with Lc 08. The 10-digit new PIN packs to 2468013579FFFFFF.
  EXPECT_EQ(ChangePINOperation(slot, Bstr(u"123456"), Bstr(u"2468013579")), 0);
  EXPECT_EQ(CardBench::Apdus(),
            (std::vector<std::string>{kSelectApp, kVerify123456, kSelect00C2, "00D20104082468013579FFFFFF"}));
  // The card's stored PIN really changed: the new PIN now verifies and the old one is wrong.
  EXPECT_EQ(VerifyPINOperation(slot, Bstr(u"2468013579")), 0);
  EXPECT_EQ(VerifyPINOperation(slot, Bstr(u"123456")), kCardPinWrong);

  // A wrong old PIN writes nothing.
  fakepcsc::ClearCalls();
  // Only two APDUs go out, SELECT and the failed VERIFY, so no WRITE RECORD follows a wrong old
  // PIN.
  EXPECT_EQ(ChangePINOperation(slot, Bstr(u"111111"), Bstr(u"222222")), kCardPinWrong);
  EXPECT_EQ(CardBench::Apdus().size(), 2u);
  // A refused WRITE RECORD gives the card's status.
  bench.Financial().InjectStatus(0x6581, 0xD2);
  // The refused write's status word comes back as the return value unmapped.
  EXPECT_EQ(ChangePINOperation(slot, Bstr(u"2468013579"), Bstr(u"222222")), 0x6581);
}

// The dialog forms show one CTryFirm dialog before any APDU, since the cancelled case sends
// nothing. After confirmation they read the account from file 1001 and compare it with the
// argument. A 15-digit or different account stops with kCardAccountMismatch right after the read,
// before VERIFY.
TEST(PinDialogForms, ConfirmedCancelledAndAccountCheck) {
  struct Case {
    const char* name;
    bool confirm;
    const char16_t* account;
    int32_t rc;
    std::vector<std::string> apdus;
  };
  const Case cases[] = {
      {"confirmed",
       true,
       u"8120001234567890",
       0,
       {kSelectApp, kSelect1001, kReadAccount, kVerify123456, kSelect00C2, "00D2010408654321FFFFFFFFFF"}},
      {"account in other case", true, u"8120001234567890", 0, {}},
      {"account of 15",
       true,
       u"812000123456789",
       kCardAccountMismatch,
       {kSelectApp, kSelect1001, kReadAccount}},
      {"other account",
       true,
       u"8120009876543210",
       kCardAccountMismatch,
       {kSelectApp, kSelect1001, kReadAccount}},
      {"cancelled", false, u"8120001234567890", kCardCancelled, {}},
  };
  for (const auto& c : cases) {
    CardBench bench;
    ReaderSlot slot = bench.Connect();
    auto& script = bench.customer.NextDialog();
    if (c.confirm) {
      // The customer takes the card out at 2 s, puts it back at 4 s and presses OK at 6 s.
      bench.OutAndIn(script, seconds(2), seconds(4)).Press(seconds(6), kIdOk);
    } else {
      script.Press(seconds(6), kIdCancel);
    }
    int32_t rc = ChangePINExOperation(bench.customer, slot, Bstr(u"123456"), Bstr(u"654321"),
                                      Bstr(u"<Tag1>改密碼</Tag1>"), Bstr(c.account));
    EXPECT_EQ(rc, c.rc) << c.name;
    // The APDU log is checked only for cases that list APDUs, or for the cancelled case, where the
    // empty list is the expectation.
    if (!c.apdus.empty() || !c.confirm) {
      EXPECT_EQ(CardBench::Apdus(), c.apdus) << c.name;
    }
    EXPECT_EQ(bench.customer.DialogKinds(), std::vector<std::string>{"CTryFirm"});
  }

  // VerifyPINEx: the dialog in mode 0, then SELECT and VERIFY on the slot the
  // probe reconnected.
  CardBench bench;
  ReaderSlot slot = bench.Connect();
  // VerifyPINEx accepts an empty message. After the dialog it sends only SELECT and VERIFY.
  bench.OutAndIn(bench.customer.NextDialog(), seconds(1), seconds(3)).Press(seconds(4), kIdOk);
  EXPECT_EQ(VerifyPINExOperation(bench.customer, slot, Bstr(u"123456"), Bstr(u"")), 0);
  EXPECT_EQ(CardBench::Apdus(), (std::vector<std::string>{kSelectApp, kVerify123456}));
  // An absent message is missing, yet with a short PIN the length error wins, so the PIN's length
  // is checked before the message's presence.
  EXPECT_EQ(VerifyPINExOperation(bench.customer, slot, Bstr(u"123456"), Bstr{}), kCardMissingArgument);
  EXPECT_EQ(VerifyPINExOperation(bench.customer, slot, Bstr(u"12345"), Bstr{}), kCardWrongLength);
}

// With a keypad reader, the message box prompts the customer. The onMessage hook plays the
// customer by filling the reader's entry as soon as each known prompt appears.
TEST(PinKeypadForms, TheReaderCollectsThePin) {
  CardBench bench(testing::DemoProfile(), /*keypad=*/true);
  ReaderSlot slot = bench.Connect();
  auto* keypad = bench.card->Keypad();
  // The customer types on the reader once the message box asks for it.
  bench.customer.onMessage = [&](const testing::ShownMessage& m) {
    if (m.text == kVerifyOnReaderMessage) keypad->SetEntry({false, "123456", ""});
    // The third field becomes the new PIN: the plain VERIFY of 97531086 later succeeds.
    if (m.text == kChangeOnReaderMessage) keypad->SetEntry({false, "123456", "97531086"});
  };
  EXPECT_EQ(VerifyPINSndOperation(bench.customer, slot), 0);
  EXPECT_EQ(CardBench::Apdus(), (std::vector<std::string>{kSelectApp, kVerifyFillerFF}));

  fakepcsc::ClearCalls();
  EXPECT_EQ(ChangePINSndOperation(bench.customer, slot, Bstr(u"8120001234567890")), 0);
  EXPECT_EQ(CardBench::Apdus(),
            (std::vector<std::string>{kSelectApp, kSelect1001, kReadAccount, kSelect00C2, kVerifyFillerF0}));
  EXPECT_EQ(bench.customer.MessageTexts(),
            (std::vector<WString>{kVerifyOnReaderMessage, kChangeOnReaderMessage}));
  EXPECT_EQ(bench.customer.Messages()[0].caption, WString(u"青嵐銀行"));
  EXPECT_EQ(VerifyPINOperation(slot, Bstr(u"97531086")), 0);

  // Nothing typed: the reader answers 69F0, which VERIFY maps to 1.
  keypad->ClearEntry();
  // With the hook removed, the entry stays empty when the verification runs.
  bench.customer.onMessage = nullptr;
  EXPECT_EQ(VerifyPINSndOperation(bench.customer, slot), kCardVerifyOtherStatus);

  // The class-80 form and the dialog form of the keypad verification.
  keypad->SetEntry({false, "97531086", ""});
  fakepcsc::ClearCalls();
  EXPECT_EQ(VerifyPINOnReaderClass80(slot), 0);
  // The class-80 form sends a bare header with no data or Lc.
  EXPECT_EQ(CardBench::Apdus(), (std::vector<std::string>{kSelectApp, "80200010"}));
  bench.OutAndIn(bench.customer.NextDialog(), seconds(1), seconds(2)).Press(seconds(3), kIdOk);
  EXPECT_EQ(VerifyPINSndExOperation(bench.customer, slot, Bstr(u"<Tag1>驗證</Tag1>")), 0);
  bench.customer.NextDialog().Press(seconds(3), kIdCancel);
  EXPECT_EQ(ChangePINSndExOperation(bench.customer, slot, Bstr(u""), Bstr(u"8120001234567890")),
            kCardCancelled);
  // An absent account is rejected although no dialog is scripted for this call.
  EXPECT_EQ(ChangePINSndExOperation(bench.customer, slot, Bstr(u""), Bstr{}), kCardMissingArgument);
}

}  // namespace
}  // namespace varnok64
