// The account transactions against the virtual card: the data of each core,
// SNUM and TAC, the status mapping, and the by-name flows of the control with
// a customer who takes the card out and puts it back.

#include "card/transaction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "card/card_codes.h"
#include "card/pin.h"
#include "control/dispatch.h"
#include "control/varnok64_ctrl.h"
#include "support/card_bench.h"

namespace varnok64 {
namespace {

using std::chrono::seconds;
using testing::CardBench;
using testing::Hex;
using testing::HexOf;
using testing::kReadAll;
using testing::kSelect1001;
using testing::kSelectApp;

// The VERIFY for PIN 123456 that the by-name flows send once the application is selected again.
const std::string kVerify = "0020001008123456FFFFFFFFFF";
const WString kAccount = u"8120001234567890";
const WString kImport = u"0040000123456789";
const WString kMoney = u"00000000123400";
// The stamp holds only because SetUpTestSuite sets TZ to UTC before any formatting.
const std::string kStamp = "20260314092653";  // the bench clock's start, in UTC
// A message whose Tag7, Tag11 and Tag13 match kAccount, kImport and kMoney. The by-name transfer
// compares them, and 12,340 in Tag13 fails as kCardSecondValueMismatch.
const WString kTransferMsg =
    u"<Tag1>轉帳</Tag1><Tag7> 8120001234567890</Tag7><Tag11>0040000123456789</Tag11>"
    u"<Tag13>1234</Tag13>";

class Transactions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // setenv with overwrite 1 followed by tzset makes local-time conversions use UTC whatever the
    // machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// TransactionFields built by Fields() writes back into these members. The tests read r directly
// after each call.
struct Results {
  WString pcode, snum, tac, dateTime, issuer, remark, account;
  TransactionFields Fields() { return {pcode, snum, tac, dateTime, issuer, remark, account}; }
};

// The TAC the virtual card computes for one command.
std::string ExpectedTac(CardBench& bench, const std::string& snum, const std::vector<std::uint8_t>& apdu) {
  const auto& profile = bench.Financial().Profile();
  // Byte 4 of the write APDU is Lc and the data follows the 5-byte header. The key is chosen by Lc
  // and mixed with the card serial and SNUM.
  const std::uint8_t lc = apdu[4];
  std::vector<std::uint8_t> data(apdu.begin() + 5, apdu.begin() + 5 + lc);
  auto tac = sim::ComputeTac(profile.TacKeyFor(lc), profile.serial, snum,
                             std::span<const std::uint8_t>(apdu.data(), 5), data);
  return Hex({tac.begin(), tac.end()});
}

// Each core sends one write, 00 E2 10 80, whose data is its fields concatenated, then reads the
// account. The transfer layout is 4+14+8+8+14+16+16 = 80 bytes, Lc 0x50. Only the cores with a
// money amount add a time stamp.
TEST_F(Transactions, CoresSendTheirLayoutAndFillTheResults) {
  struct Case {
    const char* name;
    std::function<int32_t(ReaderSlot, Clock&, TransactionFields&)> run;
    std::string data;  // the transaction data as text
    bool stamped;
  };
  const std::string acc = "8120001234567890";
  const Case cases[] = {
      {"inquiry",
       [](ReaderSlot s, Clock&, TransactionFields& o) {
         return InquiryTransaction(s, Bstr(u"2001"), Bstr(u"CHK00001"), Bstr(kAccount), o);
       },
       "2001CHK00001" + acc, false},
      {"transfer",
       [](ReaderSlot s, Clock& c, TransactionFields& o) {
         return TransferTransaction(s, c, Bstr(u"2521"), Bstr(u"FDID0001"), Bstr(u"CHK00001"), Bstr(kMoney),
                                    Bstr(kImport), Bstr(kAccount), o);
       },
       "252100000000123400FDID0001CHK00001" + kStamp + "0040000123456789" + acc, true},
      {"payment",
       [](ReaderSlot s, Clock& c, TransactionFields& o) {
         return PaymentTransaction(s, c, Bstr(u"2541"), Bstr(u"FDID0001"), Bstr(u"CHK00001"), Bstr(kMoney),
                                   Bstr(u"PT001"), Bstr(u"CANCEL0000000001"), Bstr(kAccount), o);
       },
       "254100000000123400FDID0001CHK00001" + kStamp + "PT001" + acc + "CANCEL0000000001", true},
      {"debit",
       [](ReaderSlot s, Clock& c, TransactionFields& o) {
         return DebitTransaction(s, c, Bstr(u"2561"), Bstr(u"FDID0001"), Bstr(u"CHK00001"), Bstr(kMoney),
                                 Bstr(kAccount), o);
       },
       "256100000000123400FDID0001CHK00001" + kStamp + acc, true},
  };
  for (const auto& c : cases) {
    CardBench bench;
    ReaderSlot slot = bench.Connect();
    // The cores neither select nor verify, so the PIN is verified first. The log is then cleared
    // so only the core's three APDUs remain.
    ASSERT_EQ(VerifyPINWithDigits(slot, Bstr(u"123456")), 0);
    fakepcsc::ClearCalls();
    Results r;
    // The date-time is preset so the unstamped inquiry visibly clears it to empty.
    r.dateTime = u"old";
    auto fields = r.Fields();
    ASSERT_EQ(c.run(slot, bench.clock, fields), 0) << c.name;

    char lc[3];
    // For the transfer's 80 characters this gives "50".
    std::snprintf(lc, sizeof lc, "%02X", static_cast<unsigned>(c.data.size()));
    const std::string command = "00E21080" + std::string(lc) + HexOf(c.data) + "00";
    EXPECT_EQ(CardBench::Apdus(), (std::vector<std::string>{command, kSelect1001, kReadAll})) << c.name;
    EXPECT_EQ(r.pcode, Widen(c.data.substr(0, 4)));
    EXPECT_EQ(r.snum, u"00000001");
    // The TAC is recomputed from the APDU actually sent, so any change to the data layout shows
    // here too.
    EXPECT_EQ(LowBytes(r.tac), ExpectedTac(bench, "00000001", fakepcsc::SentApdus()[0])) << c.name;
    EXPECT_EQ(r.dateTime, c.stamped ? Widen(kStamp) : WString());
    EXPECT_EQ(r.issuer, u"812");
    // The remark comes from the card's account record, the same for every kind.
    EXPECT_EQ(r.remark, u"202605010000000156363444454D4F000000000000000000000000000001");
    EXPECT_EQ(r.account, kAccount);
  }
}

TEST_F(Transactions, CardRefusalsMapAndLeaveTheResults) {
  struct Case {
    std::uint16_t sw;
    int32_t rc;
  };
  // 6610 maps to its own code, 69F0 to a cancel, and any other refusal, such as 6985, to
  // kCardTransactionFailed.
  for (const auto& c : {Case{0x6610, kCardTransaction6610}, Case{0x69F0, kCardCancelled},
                        Case{0x6985, kCardTransactionFailed}}) {
    CardBench bench;
    ReaderSlot slot = bench.Connect();
    VerifyPINWithDigits(slot, Bstr(u"123456"));
    Results r;
    r.snum = u"PREVIOUS";
    r.dateTime = u"20250101000000";
    auto fields = r.Fields();
    bench.Financial().InjectStatus(c.sw, 0xE2);
    EXPECT_EQ(DebitTransaction(slot, bench.clock, Bstr(u"2561"), Bstr(u"FDID0001"), Bstr(u"CHK00001"),
                               Bstr(kMoney), Bstr(kAccount), fields),
              c.rc);
    // A refused transaction leaves the earlier SNUM and date-time in place.
    EXPECT_EQ(r.snum, u"PREVIOUS");
    EXPECT_EQ(r.dateTime, u"20250101000000");
    // kCardTransactionFailed has all 32 bits set, that is -1 as int32_t.
    EXPECT_EQ(static_cast<uint32_t>(kCardTransactionFailed), 0xFFFFFFFFu);
  }
}

TEST_F(Transactions, PlainMethodsThroughTheControl) {
  CardBench bench;
  CVarnok64Ctrl ctrl;
  ctrl.SetClock(&bench.clock);
  ASSERT_EQ(ctrl.ConnectCard(WString(testing::kBenchReaderW)), 0);
  ASSERT_EQ(ctrl.VerifyPIN(Bstr(u"123456")), 0);

  // Argument checks: nothing is sent.
  fakepcsc::ClearCalls();
  // A 13-character amount is the wrong length and an absent CHK is missing. A 4-character PT code
  // is also too short, and none of these calls sends an APDU.
  EXPECT_EQ(ctrl.AccountTransfer(u"2521", u"FDID0001", u"CHK00001", u"0000000012340", kImport, kAccount),
            kCardWrongLength);
  EXPECT_EQ(ctrl.AccountTransfer(u"2521", u"FDID0001", Bstr{}, u"0000000012340", kImport, kAccount),
            kCardMissingArgument);
  EXPECT_EQ(
      ctrl.AccountPayment(u"2541", u"FDID0001", u"CHK00001", kMoney, u"PT01", u"CANCEL0000000001", kAccount),
      kCardWrongLength);
  EXPECT_TRUE(CardBench::Apdus().empty());

  // The plain transfer sends the first 16 characters of a longer account.
  EXPECT_EQ(ctrl.AccountTransfer(u"2521", u"FDID0001", u"CHK00001", kMoney, kImport + u"9999", kAccount), 0);
  // The plain transfer cuts the 20-character transfer-in account to its first 16 characters. The
  // by-name transfer refuses the same value.
  EXPECT_NE(CardBench::Apdus()[0].find(HexOf("0040000123456789"
                                             "8120001234567890") +
                                       "00"),
            std::string::npos);
  EXPECT_EQ(*ctrl.GetRespSNUM(), u"00000001");
  EXPECT_EQ(*ctrl.GetRespDateTime(), Widen(kStamp));

  // An inquiry after it: new SNUM and TAC, no time stamp.
  const WString tac = *ctrl.GetRespTAC();
  EXPECT_EQ(ctrl.AccountInquiry(u"2001", u"CHK00001", kAccount), 0);
  // SNUM counts up on the card across transactions. The inquiry gets a new TAC and, having no
  // amount, an empty date-time.
  EXPECT_EQ(*ctrl.GetRespSNUM(), u"00000002");
  EXPECT_NE(*ctrl.GetRespTAC(), tac);
  EXPECT_EQ(*ctrl.GetRespDateTime(), u"");

  // Tax payment and withdrawal send the same command.
  fakepcsc::ClearCalls();
  EXPECT_EQ(ctrl.AccountPayTax(u"2561", u"FDID0001", u"CHK00001", kMoney, kAccount), 0);
  EXPECT_EQ(ctrl.AccountWithdraw(u"2561", u"FDID0001", u"CHK00001", kMoney, kAccount), 0);
  auto apdus = CardBench::Apdus();
  // Three APDUs each, and the write commands match byte for byte, time stamp included.
  ASSERT_EQ(apdus.size(), 6u);
  EXPECT_EQ(apdus[0], apdus[3]);

  // AccountInquirySnd: select, then the inquiry, under the wait cursor.
  CVarnok64Ctrl noUi;
  // Without SetCustomerUi the Snd form returns kNoCustomerUi.
  EXPECT_EQ(noUi.AccountInquirySnd(u"2001", u"CHK00001", kAccount, u"unused"), CVarnok64Ctrl::kNoCustomerUi);
  ctrl.SetCustomerUi(&bench.customer);
  fakepcsc::ClearCalls();
  EXPECT_EQ(ctrl.AccountInquirySnd(u"2001", u"CHK00001", kAccount, Bstr{}), 0);
  EXPECT_EQ(CardBench::Apdus()[0], kSelectApp);
  // The wait cursor is turned on and then off once.
  EXPECT_EQ(bench.customer.CursorChanges(), (std::vector<bool>{true, false}));
}

// The mode depends on the kind, on how the PIN is entered and, for withdrawals only, on whether
// the amount is all zeros. A zero withdrawal gives 10 or 11 instead of 4 or 9.
TEST(TransactionModes, DialogModeByMethod) {
  struct Case {
    TransactionKind kind;
    PinEntry pin;
    const char16_t* money;
    int mode;
  };
  const Case cases[] = {
      {TransactionKind::Inquiry, PinEntry::Password, u"", 12},
      {TransactionKind::Inquiry, PinEntry::None, u"", 13},
      {TransactionKind::Transfer, PinEntry::Password, u"00000000000100", 3},
      {TransactionKind::Transfer, PinEntry::Keypad, u"00000000000100", 8},
      {TransactionKind::Payment, PinEntry::Password, u"00000000000100", 1},
      {TransactionKind::Payment, PinEntry::Keypad, u"00000000000100", 6},
      {TransactionKind::PayTax, PinEntry::Password, u"00000000000100", 2},
      {TransactionKind::PayTax, PinEntry::Keypad, u"00000000000100", 7},
      {TransactionKind::Withdraw, PinEntry::Password, u"00000000000100", 4},
      {TransactionKind::Withdraw, PinEntry::Password, u"00000000000000", 10},
      {TransactionKind::Withdraw, PinEntry::Keypad, u"00000000000001", 9},
      {TransactionKind::Withdraw, PinEntry::Keypad, u"00000000000000", 11},
  };
  for (const auto& c : cases) EXPECT_EQ(TransactionDialogMode(c.kind, c.pin, Bstr(c.money)), c.mode);
}

// AccountTransferEx as a page calls it, with the customer's dialog script.
struct TransferExCase {
  const char* name;
  std::function<void(CardBench&, testing::DialogScript&)> customer;
  WString message;
  Bstr password;
  int32_t rc;
  // The single "*" entry marks the full transaction, checked piece by piece in the loop.
  std::vector<std::string> apdus;  // after the connect; {"*"}: the full transaction
};

TEST_F(Transactions, TransferExByName) {
  // Card out at 3 s, back in at 5 s, OK at 12 s.
  auto outInOk = [](CardBench& b, testing::DialogScript& s) {
    b.OutAndIn(s, seconds(3), seconds(5)).Press(seconds(12), kIdOk);
  };
  // An empty script, where the card is never taken out, ends as a cancel like pressing Cancel. A
  // mismatched account or amount in the message stops before any APDU. A wrong PIN stops after its
  // VERIFY, and a short PIN fails before the dialog.
  const TransferExCase cases[] = {
      {"confirmed", outInOk, kTransferMsg, Bstr(u"123456"), 0, {"*"}},
      {"cancelled",
       [](CardBench&, testing::DialogScript& s) { s.Press(seconds(8), kIdCancel); },
       kTransferMsg,
       Bstr(u"123456"),
       kCardCancelled,
       {}},
      {"card left in",
       [](CardBench&, testing::DialogScript&) {},
       kTransferMsg,
       Bstr(u"123456"),
       kCardCancelled,
       {}},
      {"account not shown",
       outInOk,
       u"<Tag7>8120009876543210</Tag7>",
       Bstr(u"123456"),
       kCardAccountMismatch,
       {}},
      {"amount not shown",
       outInOk,
       u"<Tag7>8120001234567890</Tag7><Tag11>0040000123456789</Tag11><Tag13>12,340</Tag13>",
       Bstr(u"123456"),
       kCardSecondValueMismatch,
       {}},
      {"wrong PIN",
       outInOk,
       kTransferMsg,
       Bstr(u"654321"),
       kCardPinWrong,
       {kSelectApp, kSelectApp, "0020001008654321FFFFFFFFFF"}},
      {"short PIN", outInOk, kTransferMsg, Bstr(u"12345"), kCardWrongLength, {}},
  };
  for (const auto& c : cases) {
    CardBench bench;
    CVarnok64Ctrl ctrl;
    ctrl.SetCustomerUi(&bench.customer);
    ctrl.SetClock(&bench.clock);
    c.customer(bench, bench.customer.NextDialog());
    fakepcsc::ClearCalls();
    int32_t rc = ctrl.AccountTransferEx(u"2521", u"FDID0001", u"CHK00001", kMoney, kImport, kAccount,
                                        WString(testing::kBenchReaderW), c.password, c.message);
    EXPECT_EQ(rc, c.rc) << c.name;
    if (c.apdus == std::vector<std::string>{"*"}) {
      auto apdus = CardBench::Apdus();
      // The flow selects the application, and VerifyPINWithDigits selects
      // it once more before its VERIFY.
      ASSERT_EQ(apdus.size(), 6u) << c.name;
      EXPECT_EQ(apdus[0], kSelectApp);
      EXPECT_EQ(apdus[1], kSelectApp);
      EXPECT_EQ(apdus[2], kVerify);
      // 80 = 0x50 bytes of transfer data, as in the core test.
      EXPECT_EQ(apdus[3].substr(0, 10), "00E2108050");
      EXPECT_EQ(apdus[4], kSelect1001);
      EXPECT_EQ(apdus[5], kReadAll);
      EXPECT_EQ(*ctrl.GetRespSNUM(), u"00000001");
      EXPECT_EQ(*ctrl.GetTransactionAccount(), kAccount);
      EXPECT_EQ(bench.customer.CursorChanges(), (std::vector<bool>{true, false}));
    } else {
      EXPECT_EQ(CardBench::Apdus(), c.apdus) << c.name;
      // A failed flow leaves the response SNUM empty on a new control.
      EXPECT_EQ(*ctrl.GetRespSNUM(), u"") << c.name;
    }
    // Every by-name flow leaves the reader closed.
    EXPECT_EQ(bench.OpenHandles(), 0u) << c.name;
    EXPECT_EQ(fakepcsc::OpenContexts(), 0u) << c.name;
  }
  // The transfer forms need the transfer-in account of exactly 16 here.
  CardBench bench;
  CVarnok64Ctrl ctrl;
  ctrl.SetCustomerUi(&bench.customer);
  // Here the 20-character transfer-in account is refused; an absent reader name is missing.
  // Neither gets as far as the dialog.
  EXPECT_EQ(ctrl.AccountTransferEx(u"2521", u"FDID0001", u"CHK00001", kMoney, kImport + u"9999", kAccount,
                                   WString(testing::kBenchReaderW), u"123456", kTransferMsg),
            kCardWrongLength);
  EXPECT_EQ(ctrl.AccountTransferEx(u"2521", u"FDID0001", u"CHK00001", kMoney, kImport, kAccount, Bstr{},
                                   u"123456", kTransferMsg),
            kCardMissingArgument);
  EXPECT_TRUE(bench.customer.DialogKinds().empty());
  CVarnok64Ctrl noUi;
  // The UI check comes after nothing else is reported, since all these arguments are valid.
  EXPECT_EQ(noUi.AccountTransferEx(u"2521", u"FDID0001", u"CHK00001", kMoney, kImport, kAccount,
                                   WString(testing::kBenchReaderW), u"123456", kTransferMsg),
            CVarnok64Ctrl::kNoCustomerUi);
}

// Before the reader is opened, every by-name flow reports a missing argument
// (of the transaction, the reader, the PIN or the message) ahead of any wrong
// length, then the PIN's length.
TEST_F(Transactions, ByNameArgumentChecksInOrder) {
  auto all = [] {
    // A full set of valid arguments for every kind; each case changes one field and drops others.
    TransactionArgs a{u"2521",
                      u"FDID0001",
                      u"CHK00001",
                      kMoney,
                      kImport,
                      kAccount,
                      kAccount,
                      u"PT001",
                      u"CANCEL0000000001",
                      WString(testing::kBenchReaderW),
                      u"123456",
                      kTransferMsg};
    return a;
  };
  using Field = Bstr TransactionArgs::*;
  // changed points at one member to overwrite with value, and dropped lists members reset to
  // absent.
  struct Case {
    const char* name;
    TransactionKind kind;
    PinEntry pin;
    bool withDialog;
    Field changed;  // takes `value`
    WString value;
    std::vector<Field> dropped;
    int32_t rc;
  };
  using T = TransactionArgs;
  // A missing argument beats a wrong length, as the short cancel number without a message shows.
  // The keypad form without a dialog needs neither PIN nor message. The PIN's length is checked
  // after the other lengths, and a missing reader beats a short FDID.
  const Case cases[] = {
      {"payment: short cancel number, no message",
       TransactionKind::Payment,
       PinEntry::Password,
       true,
       &T::pCancelNo,
       u"1",
       {&T::pShowMsg},
       kCardMissingArgument},
      {"payment: short cancel number",
       TransactionKind::Payment,
       PinEntry::Password,
       true,
       &T::pCancelNo,
       u"1",
       {},
       kCardWrongLength},
      {"withdraw: short amount, no PIN",
       TransactionKind::Withdraw,
       PinEntry::Password,
       true,
       &T::pMoney,
       u"1",
       {&T::pPassword},
       kCardMissingArgument},
      {"tax on the keypad needs neither PIN nor message",
       TransactionKind::PayTax,
       PinEntry::Keypad,
       false,
       &T::pMoney,
       u"1",
       {&T::pPassword, &T::pShowMsg},
       kCardWrongLength},
      {"transfer: long transfer-in account",
       TransactionKind::Transfer,
       PinEntry::Keypad,
       true,
       &T::pImprtAccnt,
       kImport + u"9",
       {},
       kCardWrongLength},
      {"transfer: short PIN after the lengths",
       TransactionKind::Transfer,
       PinEntry::Password,
       true,
       &T::pPassword,
       u"12345",
       {},
       kCardWrongLength},
      {"transfer: no reader",
       TransactionKind::Transfer,
       PinEntry::Keypad,
       false,
       &T::pFdid,
       u"1",
       {&T::pReaderName},
       kCardMissingArgument},
      {"inquiry: no account number",
       TransactionKind::Inquiry,
       PinEntry::Password,
       false,
       nullptr,
       u"",
       {&T::pAccountNumber},
       kCardMissingArgument},
  };
  for (const Case& c : cases) {
    CardBench bench;
    fakepcsc::ClearCalls();
    TransactionArgs args = all();
    if (c.changed != nullptr) args.*c.changed = c.value;
    for (Field f : c.dropped) (args.*f).reset();
    Results r;
    TransactionFields out = r.Fields();
    // RunByNameTransaction is called directly, without the control, with the bench's customer and
    // clock.
    EXPECT_EQ(RunByNameTransaction({bench.customer, bench.clock}, c.kind, c.pin, c.withDialog, args, out),
              c.rc)
        << c.name;
    // Each rejection leaves no APDU, no dialog and no open context.
    EXPECT_TRUE(CardBench::Apdus().empty()) << c.name;
    EXPECT_TRUE(bench.customer.DialogKinds().empty()) << c.name;
    EXPECT_EQ(fakepcsc::OpenContexts(), 0u) << c.name;
  }
}

// The keypad payment shows one message box whose prompt makes the hook type the PIN. It then sends
// SELECT, the write, and the account read, with no VERIFY.
TEST_F(Transactions, KeypadFormsByName) {
  CardBench bench(testing::DemoProfile(), /*keypad=*/true);
  CVarnok64Ctrl ctrl;
  ctrl.SetCustomerUi(&bench.customer);
  ctrl.SetClock(&bench.clock);
  bench.customer.onMessage = [&](const testing::ShownMessage& m) {
    if (m.text == kKeypadTransactionMessage) bench.card->Keypad()->SetEntry({false, "123456", ""});
  };
  fakepcsc::ClearCalls();
  EXPECT_EQ(ctrl.AccountPaymentSnd(u"2541", u"FDID0001", u"CHK00001", kMoney, u"PT001", u"CANCEL0000000001",
                                   kAccount, WString(testing::kBenchReaderW)),
            0);
  auto apdus = CardBench::Apdus();
  ASSERT_EQ(apdus.size(), 4u);
  EXPECT_EQ(apdus[0], kSelectApp);  // no VERIFY: the reader collects the PIN
  // The payment layout is 4+14+8+8+14+5+16+16 = 85 bytes, Lc 0x55.
  EXPECT_EQ(apdus[1].substr(0, 10), "00E2108055");
  EXPECT_EQ(bench.customer.MessageTexts(), std::vector<WString>{kKeypadTransactionMessage});
  EXPECT_EQ(*ctrl.GetRespSNUM(), u"00000001");

  // SndEx: the dialog in a keypad mode, no message box.
  bench.OutAndIn(bench.customer.NextDialog(), seconds(1), seconds(2)).Press(seconds(3), kIdOk);
  EXPECT_EQ(ctrl.AccountWithdrawSndEx(u"2561", u"FDID0001", u"CHK00001", u"00000000000000", kAccount,
                                      WString(testing::kBenchReaderW), u"<Tag1>提款</Tag1>"),
            0);
  // The SndEx form adds no message box; the count stays at the payment's one.
  EXPECT_EQ(bench.customer.Messages().size(), 1u);
  EXPECT_EQ(*ctrl.GetRespSNUM(), u"00000002");

  // Nothing typed on the reader: the card answers 69F0.
  bench.card->Keypad()->ClearEntry();
  bench.customer.onMessage = nullptr;
  // The cleared entry makes the card answer 69F0, which the transaction maps to kCardCancelled,
  // and the reader is closed afterwards.
  EXPECT_EQ(ctrl.AccountPayTaxSnd(u"2561", u"FDID0001", u"CHK00001", kMoney, kAccount,
                                  WString(testing::kBenchReaderW)),
            kCardCancelled);
  EXPECT_EQ(bench.OpenHandles(), 0u);
}

TEST_F(Transactions, InquirySndExChecksItsReaderNameLate) {
  CardBench bench;
  CVarnok64Ctrl ctrl;
  ctrl.SetCustomerUi(&bench.customer);
  // The 3-character processing code is reported before the absent reader and message. An absent
  // message is then reported even when a reader is named.
  EXPECT_EQ(ctrl.AccountInquirySndEx(u"200", u"CHK00001", kAccount, Bstr{}, Bstr{}), kCardWrongLength);
  EXPECT_EQ(ctrl.AccountInquirySndEx(u"2001", u"CHK00001", kAccount, Bstr{}, u""), kCardMissingArgument);
  EXPECT_EQ(ctrl.AccountInquirySndEx(u"2001", u"CHK00001", kAccount, WString(testing::kBenchReaderW), Bstr{}),
            kCardMissingArgument);
  // A reader that cannot be opened: the connect code, no dialog, nothing open.
  EXPECT_LT(ctrl.AccountInquirySndEx(u"2001", u"CHK00001", kAccount, u"No such reader", u""), 0);
  EXPECT_EQ(fakepcsc::OpenContexts(), 0u);
  EXPECT_TRUE(bench.customer.DialogKinds().empty());
}

TEST_F(Transactions, RegisteredForDispatch) {
  for (const char* name : {"VerifyPIN", "ChangePINSndEx", "AccountInquiry", "AccountTransferEx",
                           "AccountWithdrawSnd", "WriteRecordWithSNUMTAC", "WriteRecordWithSNUMTACSnd"}) {
    // Each name must resolve to a method whose dispatch id has a handler.
    EXPECT_TRUE(HasHandler(FindMethod(name)->dispid)) << name;
  }
  CardBench bench;
  CVarnok64Ctrl ctrl;
  std::vector<Value> args = {WString(u"123456")};
  ASSERT_EQ(ctrl.ConnectCard(WString(testing::kBenchReaderW)), 0);
  // A call by dispatch id reaches VerifyPIN on the connected card and returns the int32_t 0
  // wrapped as a Value.
  auto result = Invoke(ctrl, FindMethod("VerifyPIN")->dispid, args);
  EXPECT_EQ(result.error, DispatchError::None);
  EXPECT_EQ(result.value, Value(int32_t{0}));
}

}  // namespace
}  // namespace varnok64
