// Record writing with SNUM and TAC against the virtual card.

#include "card/record.h"

#include <gtest/gtest.h>

#include "card/card_codes.h"
#include "control/varnok64_ctrl.h"
#include "support/card_bench.h"

namespace varnok64 {
namespace {

using std::chrono::seconds;
using testing::CardBench;
using testing::HexOf;
using testing::kReadAll;
using testing::kSelect1001;
using testing::kSelectApp;

// The VERIFY the password form sends for PIN 123456 before its write.
const std::string kVerify = "0020001008123456FFFFFFFFFF";

// A card that takes transaction data of any length the tests send.
sim::CardProfile RecordProfile() {
  auto profile = testing::DemoProfile();
  // These Lc values, 05, 1C and 80, are the lengths 5, 28 and 128 that the writing tests send.
  // Each must be one the profile knows, since the card picks its TAC key by Lc.
  profile.tacLengths = {0x05, 0x1C, 0x80};
  return profile;
}

// Each test case gets its own bench and control. The date-time and processing code are preset so
// the test can show a record write leaves them unchanged.
struct RecordRun {
  CardBench bench{RecordProfile()};
  CVarnok64Ctrl ctrl;
  RecordRun() {
    ctrl.SetCustomerUi(&bench.customer);
    ctrl.m_strRespDateTime = u"20250101000000";
    ctrl.m_strRespPCode = u"2521";
  }
  void CustomerConfirms() {
    // The customer takes the card out at 2 s, puts it back at 4 s and presses OK at 5 s.
    bench.OutAndIn(bench.customer.NextDialog(), seconds(2), seconds(4)).Press(seconds(5), kIdOk);
  }
};

TEST(RecordWriting, PinEntryFormSendsTheDataAsItIs) {
  struct Case {
    WString data;
    std::string lc;
  };
  for (const auto& c :
       {Case{u"ABCDE", "05"}, Case{WString(28, u'7'), "1C"}, Case{WString(128, u'Z'), "80"}}) {
    RecordRun run;
    run.CustomerConfirms();
    fakepcsc::ClearCalls();
    ASSERT_EQ(run.ctrl.WriteRecordWithSNUMTAC(WString(testing::kBenchReaderW), c.data, u"<Tag1>寫入</Tag1>",
                                              u"123456"),
              0);
    // The flow's SELECT and the second SELECT before VERIFY, then the write: 00 E2 10 80, Lc equal
    // to the character count, the characters as bytes, and Le 00. For ABCDE that is Lc 05 and data
    // 4142434445. Then the account is read from file 1001.
    EXPECT_EQ(CardBench::Apdus(),
              (std::vector<std::string>{kSelectApp, kSelectApp, kVerify,
                                        "00E21080" + c.lc + HexOf(LowBytes(c.data)) + "00", kSelect1001,
                                        kReadAll}));
    // The first write on a new card gets SNUM 00000001; the TAC is 16 characters.
    EXPECT_EQ(*run.ctrl.GetRespSNUM(), u"00000001");
    EXPECT_EQ(run.ctrl.GetRespTAC()->size(), 16u);
    EXPECT_EQ(*run.ctrl.GetTransactionAccount(), u"8120001234567890");
    // The time stamp and the processing code stay as they were.
    EXPECT_EQ(*run.ctrl.GetRespDateTime(), u"20250101000000");
    EXPECT_EQ(run.ctrl.m_strRespPCode, u"2521");
    EXPECT_EQ(run.bench.customer.DialogKinds(), std::vector<std::string>{"CTryFirm"});
    // The by-name write closes its reader handles even on success.
    EXPECT_EQ(run.bench.OpenHandles(), 0u);
  }
}

// Missing data or password and 129 characters fail before any dialog. A cancel, a wrong PIN or a
// refused write fail after it. In every case the previous SNUM survives and no PC/SC context stays
// open.
TEST(RecordWriting, FailuresBeforeAndAfterTheDialog) {
  struct Case {
    const char* name;
    Bstr reader, data, message, password;
    bool confirm;
    std::optional<std::uint16_t> inject;  // answer of the write
    int32_t rc;
    bool dialogShown;
  };
  const Bstr reader(testing::kBenchReaderW);
  const Case cases[] = {
      {"no data", reader, Bstr{}, u"", u"123456", true, {}, kCardMissingArgument, false},
      {"no password", reader, u"ABCDE", u"", Bstr{}, true, {}, kCardMissingArgument, false},
      {"129 characters", reader, WString(129, u'A'), u"", u"123456", true, {}, kCardWrongLength, false},
      {"cancelled", reader, u"ABCDE", u"", u"123456", false, {}, kCardCancelled, true},
      {"wrong PIN", reader, u"ABCDE", u"", u"000000", true, {}, kCardPinWrong, true},
      {"card answers 6610", reader, u"ABCDE", u"", u"123456", true, std::uint16_t{0x6610}, 0x6610, true},
  };
  for (const auto& c : cases) {
    RecordRun run;
    run.ctrl.m_strRespSNUM = u"PREVIOUS";
    if (c.confirm) {
      run.CustomerConfirms();
    } else {
      run.bench.customer.NextDialog().Press(seconds(3), kIdCancel);
    }
    // INS E2 is the record write, so only that command's answer is forced.
    if (c.inject) run.bench.Financial().InjectStatus(*c.inject, 0xE2);
    EXPECT_EQ(run.ctrl.WriteRecordWithSNUMTAC(c.reader, c.data, c.message, c.password), c.rc) << c.name;
    EXPECT_EQ(*run.ctrl.GetRespSNUM(), u"PREVIOUS") << c.name;
    EXPECT_EQ(run.bench.customer.DialogKinds().size(), c.dialogShown ? 1u : 0u) << c.name;
    EXPECT_EQ(fakepcsc::OpenContexts(), 0u) << c.name;
  }
}

// The keypad form sends one SELECT and no VERIFY, since the reader takes the PIN. Unlike the
// keypad PIN forms, it shows no message box.
TEST(RecordWriting, KeypadFormSendsNoVerify) {
  CardBench keypadBench(RecordProfile(), /*keypad=*/true);
  CVarnok64Ctrl ctrl;
  ctrl.SetCustomerUi(&keypadBench.customer);
  keypadBench.card->Keypad()->SetEntry({false, "123456", ""});
  keypadBench.OutAndIn(keypadBench.customer.NextDialog(), seconds(2), seconds(4)).Press(seconds(5), kIdOk);
  fakepcsc::ClearCalls();
  EXPECT_EQ(ctrl.WriteRecordWithSNUMTACSnd(WString(testing::kBenchReaderW), u"ABCDE", u""), 0);
  EXPECT_EQ(CardBench::Apdus(), (std::vector<std::string>{kSelectApp, "00E2108005" + HexOf("ABCDE") + "00",
                                                          kSelect1001, kReadAll}));
  EXPECT_TRUE(keypadBench.customer.Messages().empty());
}

// WriteRecordCommand rejects each case before sending anything and before touching snum. The four
// cases are absent data, a three-character P1P2, a length of 4 for five characters, and a non-hex
// P1P2 digit.
TEST(RecordWriting, CommandChecks) {
  CardBench bench(RecordProfile());
  ReaderSlot slot = bench.Connect();
  WString snum = u"keep", tac = u"keep";
  struct Case {
    const char16_t* p1p2;
    std::size_t length;
    Bstr data;
    int32_t rc;
  };
  const Case cases[] = {
      {u"1080", 5, Bstr{}, kCardMissingArgument},
      {u"108", 5, Bstr(u"ABCDE"), kCardWrongLength},
      {u"1080", 4, Bstr(u"ABCDE"), kCardWrongLength},
      {u"10G0", 5, Bstr(u"ABCDE"), kCardBadArgument},
  };
  for (const auto& c : cases) EXPECT_EQ(WriteRecordCommand(slot, c.p1p2, c.length, c.data, snum, tac), c.rc);
  EXPECT_TRUE(CardBench::Apdus().empty());
  EXPECT_EQ(snum, u"keep");
}

}  // namespace
}  // namespace varnok64
