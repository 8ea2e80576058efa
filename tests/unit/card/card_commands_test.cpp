/*
 * Tests the card-command layer against a scripted record card in a reader of the fake PC/SC
 * library. It checks the exact APDUs of each command under T=0 and T=1, how EF 1001 and EF 1002
 * account lists are filtered, how failed reads report their status and leave outputs alone, and
 * the CVarnok64Ctrl methods built on these reads. CardLayer inserts the card, connects through the
 * reader session and then clears the call log, so Sent lists only the APDUs of the call under
 * test. MakeCard builds the default card, and each case alters it before insertion.
 */
#include "card/card_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "card/card_codes.h"
#include "control/varnok64_ctrl.h"
#include "fake_pcsc/fake_pcsc.h"
#include "record_card.h"

namespace varnok64 {
namespace {

using test::ByteVec;
using test::RecordCard;

constexpr unsigned long kT0 = 1;
constexpr unsigned long kT1 = 2;
const std::string kReader = "Test Reader 00";

// Reports a fixed time and returns from Sleep at once, so any wait in the reader layer costs no
// real time.
class NoWaitClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return {}; }
  void Sleep(std::chrono::milliseconds) override {}
};

// Upper-case hex of each byte: 0x3C gives '3' from 0x3C>>4 and 'C' from 0x3C&15.
std::string Hex(const ByteVec& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

ByteVec Ascii(const std::string& s) { return ByteVec(s.begin(), s.end()); }

// A record: two leading bytes, then the content.
ByteVec Rec(std::uint8_t number, const ByteVec& content) {
  // The second leading byte is the content length, so Rec(1, "005TESTB") is 10 bytes: 01, 08, then
  // the eight characters.
  ByteVec r = {number, static_cast<std::uint8_t>(content.size())};
  r.insert(r.end(), content.begin(), content.end());
  return r;
}
ByteVec Rec(std::uint8_t number, const std::string& content) { return Rec(number, Ascii(content)); }
// An unused record filled with 0xFF: Empty(18) is the size of an account record built from 16
// characters, and Empty(26) the size of one built from 24.
ByteVec Empty(std::size_t size) { return ByteVec(size, 0xFF); }

// Thirty bytes from 0xA0 to 0xBD, and kRemarkHex is their hex, so record 2 of EF 1001 is 32 bytes
// once its number and length are added.
ByteVec Remark30() {
  ByteVec r;
  for (std::uint8_t i = 0; i < 30; ++i) r.push_back(static_cast<std::uint8_t>(0xA0 + i));
  return r;
}
const std::string kRemarkHex = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBD";

// EF 1001 with issuer, remark and up to eight accounts (empty records after).
std::vector<ByteVec> Ef1001(const std::vector<std::string>& accounts) {
  // Records 1 and 2 hold the issuer and the remark, followed by account records 3 to 10, so the
  // file always has ten records.
  std::vector<ByteVec> records = {Rec(1, "005TESTB"), Rec(2, Remark30())};
  for (std::size_t i = 0; i < 8; ++i) {
    records.push_back(i < accounts.size() ? Rec(static_cast<std::uint8_t>(i + 3), accounts[i]) : Empty(18));
  }
  return records;
}

// By default the card holds two accounts in EF 1001, eight empty EF 1002 records and 16 bytes of
// binary content. The serial the tests expect, 0123456789ABCDEF, is bytes 4 to 11 of that binary
// content in upper-case hex.
std::shared_ptr<RecordCard> MakeCard(unsigned long protocol, const std::vector<std::string>& accounts = {
                                                                 "0001234567890123", "0009876543210987"}) {
  auto card = std::make_shared<RecordCard>(protocol);
  card->files[kFileEF1001] = Ef1001(accounts);
  card->files[kFileEF1002] = {};
  for (std::uint8_t i = 1; i <= 8; ++i) card->files[kFileEF1002].push_back(Empty(26));
  card->binary = {0x10, 0x20, 0x30, 0x40, 0x01, 0x23, 0x45, 0x67,
                  0x89, 0xAB, 0xCD, 0xEF, 0x50, 0x60, 0x70, 0x80};
  return card;
}

// A card in a reader of the fake PC/SC library, connected through the
// reader session; the log starts empty after the connection.
class CardLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    fakepcsc::Reset();
    // The reader session gets the no-wait clock before any connection is made.
    SetReaderClock(&clock_);
    fakepcsc::AddReader(kReader);
  }
  void TearDown() override {
    // The session is released while the reader still exists, before the clock is unset and the
    // fake library is reset.
    ReleaseReaderSession();
    SetReaderClock(nullptr);
    fakepcsc::Reset();
  }
  void Insert(std::shared_ptr<fakepcsc::FakeCard> card) {
    fakepcsc::InsertCard(kReader, std::move(card));
    std::string atrHex;
    ASSERT_EQ(ConnectReaderCard(Widen(kReader), slot_, atrHex), 0);
    // Drops the connection's own traffic from the log, so Sent starts at the first APDU of the
    // test.
    fakepcsc::ClearCalls();
  }
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& apdu : fakepcsc::SentApdus()) out.push_back(Hex(apdu));
    return out;
  }

  NoWaitClock clock_;
  ReaderSlot slot_ = 0;
};

const std::string kSelectAppT1 = "00A4040008A00000017295000100";
// The T=0 select is the T=1 select without its final byte. Under T=0 it is followed by GET
// RESPONSE (kGetFci), as the second case shows.
const std::string kSelectAppT0 = "00A4040008A000000172950001";
const std::string kGetFci = "00C000000C";  // the 12-byte FCI of the scripted card
const std::string kSelect1001 = "00A40200021001";

// ---- Exact commands, T=0 and T=1 --------------------------------------------

struct CommandCase {
  const char* what;
  unsigned long protocol;
  std::function<int32_t(ReaderSlot, std::string&)> run;  // result text into the string
  std::vector<std::string> apdus;
  int32_t result;
  std::string text;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.what; }

class ExactCommands : public CardLayer, public ::testing::WithParamInterface<CommandCase> {};

// Each case inserts a fresh default card, runs one command, and compares its status, the exact
// APDUs sent and the text it produced.
TEST_P(ExactCommands, SendsAndJudges) {
  const CommandCase& c = GetParam();
  Insert(MakeCard(c.protocol));
  std::string text;
  EXPECT_EQ(c.run(slot_, text), c.result) << c.what;
  EXPECT_EQ(Sent(), c.apdus) << c.what;
  EXPECT_EQ(text, c.text) << c.what;
}

int32_t RunSelect(ReaderSlot slot, std::string&) { return SelectFinancialApp(slot); }
int32_t RunIssuer(ReaderSlot slot, std::string& text) {
  // All eight bytes are copied, so the text shows the whole field as it was read.
  std::array<std::uint8_t, 8> field{};
  int32_t rc = ReadIssuerBank(slot, field);
  text.assign(field.begin(), field.end());
  return rc;
}
int32_t RunRemark(ReaderSlot slot, std::string& text) { return ReadICCRemark(slot, text); }
int32_t RunSerial(ReaderSlot slot, std::string& text) { return ReadCardSerial(slot, text); }
int32_t RunAccounts(ReaderSlot slot, std::string& text) {
  // The count starts at -5 and the text is count:slot0,slot1,slot2. Both a written count and an
  // empty third slot are therefore visible; the empty slot gives the trailing comma of
  // kAccountsText.
  int32_t count = -5;
  AccountSlots accounts;
  int32_t rc = ReadEF1001Accounts(slot, count, accounts);
  text = std::to_string(count) + ":" + LowBytes(accounts[0]) + "," + LowBytes(accounts[1]) + "," +
         LowBytes(accounts[2]);
  return rc;
}
int32_t RunTransactionData(ReaderSlot slot, std::string& text) {
  // ReadTransactionCardData sends no application SELECT of its own, as the last block of
  // TransactionDataFallbacksAndFailures shows, so this helper selects the application first.
  if (int32_t rc = SelectFinancialApp(slot); rc != 0) return rc;
  // The outputs start as "-", so any output left unwritten shows up in the text.
  WString issuer = u"-", remark = u"-", account = u"-";
  int32_t rc = ReadTransactionCardData(slot, issuer, remark, account);
  text = LowBytes(issuer) + "|" + LowBytes(remark) + "|" + LowBytes(account);
  return rc;
}

// Builds the expected listing APDUs: the application SELECT (plus GET RESPONSE for T=0), SELECT of
// EF 1001, then READ RECORD for records 3 to 10. For r = 3 this gives 00B2030412, whose final 0x12
// = 18 is the length of an account record.
std::vector<std::string> AccountReads(bool t0) {
  std::vector<std::string> out = t0 ? std::vector<std::string>{kSelectAppT0, kGetFci, kSelect1001}
                                    : std::vector<std::string>{kSelectAppT1, kSelect1001};
  for (int r = 3; r <= 10; ++r) out.push_back("00B2" + Hex({static_cast<std::uint8_t>(r)}) + "0412");
  return out;
}

// Two accounts, then the empty third slot.
const std::string kAccountsText = "2:0001234567890123,0009876543210987,";
// The issuer is the first three characters of 005TESTB, and the account is the first account
// record.
const std::string kTransactionText = "005|" + kRemarkHex + "|0001234567890123";

// In the remark cases, 0x28 = 40 bytes are asked for from a 32-byte record. Under T=0 the card
// answers 6C20 and the read is sent again with 0x20 = 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExactCommands,
    ::testing::Values(
        CommandCase{"select T=1", kT1, RunSelect, {kSelectAppT1}, 0, ""},
        CommandCase{"select T=0: no Le after data, then GET RESPONSE",
                    kT0,
                    RunSelect,
                    {kSelectAppT0, kGetFci},
                    0,
                    ""},
        CommandCase{"issuer T=1", kT1, RunIssuer, {kSelectAppT1, kSelect1001, "00B201040A"}, 0, "005TESTB"},
        CommandCase{
            "issuer T=0", kT0, RunIssuer, {kSelectAppT0, kGetFci, kSelect1001, "00B201040A"}, 0, "005TESTB"},
        CommandCase{"remark T=1: 40 asked, 32 given",
                    kT1,
                    RunRemark,
                    {kSelectAppT1, kSelect1001, "00B2020428"},
                    0,
                    kRemarkHex},
        CommandCase{"remark T=0: 6C20, sent again with Le 20",
                    kT0,
                    RunRemark,
                    {kSelectAppT0, kGetFci, kSelect1001, "00B2020428", "00B2020420"},
                    0,
                    kRemarkHex},
        CommandCase{"serial T=1: no file selected after the application",
                    kT1,
                    RunSerial,
                    {kSelectAppT1, "00B0000010"},
                    0,
                    "0123456789ABCDEF"},
        CommandCase{
            "serial T=0", kT0, RunSerial, {kSelectAppT0, kGetFci, "00B0000010"}, 0, "0123456789ABCDEF"},
        CommandCase{"accounts T=1", kT1, RunAccounts, AccountReads(false), 0, kAccountsText},
        CommandCase{"accounts T=0", kT0, RunAccounts, AccountReads(true), 0, kAccountsText},
        CommandCase{"transaction data T=1: one read of all records",
                    kT1,
                    RunTransactionData,
                    {kSelectAppT1, kSelect1001,
                     "00B2010500"
                     "0000"},
                    0,
                    kTransactionText},
        CommandCase{"transaction data T=0: read-all refused, record by record",
                    kT0,
                    RunTransactionData,
                    {kSelectAppT0, kGetFci, kSelect1001,
                     "00B2010500"
                     "0000",
                     "00B2010408", "00B201040A", "00B2020420", "00B2030412"},
                    0,
                    kTransactionText}));

// ---- Account lists -----------------------------------------------------------

struct ListCase {
  const char* what;
  std::function<void(RecordCard&)> script;
  int32_t result;
  int32_t count;
  std::vector<std::string> slots;  // the first slots after the listing
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

class AccountList : public CardLayer, public ::testing::WithParamInterface<ListCase> {};

// The count starts at 9 and every slot holds "old". Each case therefore shows which slots the
// listing wrote and whether a failure left the count alone. Slot 9 must stay untouched in every
// case.
TEST_P(AccountList, Ef1001) {
  const ListCase& c = GetParam();
  // MakeCard is called with no accounts, and each case's script then fills or breaks the card
  // before it is inserted.
  auto card = MakeCard(kT1, {});
  c.script(*card);
  Insert(card);
  int32_t count = 9;
  AccountSlots accounts;
  accounts.fill(u"old");
  EXPECT_EQ(ReadEF1001Accounts(slot_, count, accounts), c.result) << c.what;
  EXPECT_EQ(count, c.count) << c.what;
  for (std::size_t i = 0; i < c.slots.size(); ++i)
    EXPECT_EQ(LowBytes(accounts[i]), c.slots[i]) << c.what << " " << i;
  EXPECT_EQ(accounts[9], u"old") << c.what << ": slots beyond the count keep their text";
}

void Accounts(RecordCard& card, const std::vector<std::string>& accounts) {
  card.files[kFileEF1001] = Ef1001(accounts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccountList,
    ::testing::Values(
        ListCase{"five accounts, then empty records",
                 [](RecordCard& c) {
                   Accounts(c, {"1000000000000001", "1000000000000002", "1000000000000003",
                                "1000000000000004", "1000000000000005"});
                 },
                 0,
                 5,
                 {"1000000000000001", "1000000000000002", "1000000000000003", "1000000000000004",
                  "1000000000000005", "old"}},
        ListCase{"sixteen '0' skipped, fifteen '0' and a '1' counts",
                 [](RecordCard& c) {
                   // An account of sixteen zeros is not counted, but one ending in 1 is, so the
                   // count is 1.
                   Accounts(c, {"0000000000000000", "0000000000000001"});
                 },
                 0,
                 1,
                 {"0000000000000001", "old"}},
        ListCase{"byte 3 not a digit: skipped even if the rest are digits",
                 [](RecordCard& c) {
                   Accounts(c, {"1234567890123456", "1111111111111111"});
                   // Record index 2 is record 3, the first account. Its byte 3 is the account's
                   // second character, because bytes 0 and 1 hold the number and the length.
                   c.files[kFileEF1001][2][3] = 0xFF;
                 },
                 0,
                 1,
                 {"1111111111111111"}},
        ListCase{"text ends at a zero byte",
                 [](RecordCard& c) {
                   Accounts(c, {"1234567890123456"});
                   // Byte 12 is content byte 10, so the account reads as its first ten characters,
                   // 1234567890.
                   c.files[kFileEF1001][2][12] = 0x00;
                 },
                 0,
                 1,
                 {"1234567890"}},
        ListCase{
            "READ RECORD 6 answers 6A83 after three accounts",
            [](RecordCard& c) {
              Accounts(c, {"1000000000000001", "1000000000000002", "1000000000000003", "1000000000000004"});
              // Keeps records 1 to 5, so only three account records remain. The listing returns
              // 0x5002 but still reports the three it read.
              c.files[kFileEF1001].resize(5);
            },
            0x5002,
            3,
            {"1000000000000001", "1000000000000002", "1000000000000003", "old"}},
        ListCase{"SELECT of the application fails: nothing changes",
                 [](RecordCard& c) {
                   // As the case name says, the application SELECT answers 6A82. The listing
                   // reports 0x5001, and the count stays at 9.
                   c.rules.push_back({0xA4, 0x04, 0x6A82});
                 },
                 0x5001,
                 9,
                 {"old"}},
        ListCase{"SELECT of the file fails: nothing changes",
                 [](RecordCard& c) { c.files.erase(kFileEF1001); },
                 0x5001,
                 9,
                 {"old"}},
        ListCase{"no account at all", [](RecordCard&) {}, 0, 0, {"old"}}));

// EF 1002 entries are 24 characters and may contain letters. The all-zero entry is skipped, while
// 23 zeros followed by a 7 counts, so four written entries give a count of 3. All eight records
// are read with length 0x1A = 26.
TEST_F(CardLayer, Ef1002EntriesAre24Characters) {
  auto card = MakeCard(kT1);
  card->files[kFileEF1002][0] = Rec(1, "812345678901234567890ABC");
  card->files[kFileEF1002][1] = Rec(2, std::string(24, '0'));
  card->files[kFileEF1002][2] = Rec(3, std::string(23, '0') + "7");
  card->files[kFileEF1002][3] = Rec(4, "X2 entry with letters  Z");
  Insert(card);
  int32_t count = 0;
  AccountSlots entries;
  EXPECT_EQ(ReadEF1002Accounts(slot_, count, entries), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(entries[0], u"812345678901234567890ABC");
  EXPECT_EQ(entries[1], u"000000000000000000000007");
  EXPECT_EQ(entries[2], u"X2 entry with letters  Z");
  std::vector<std::string> expected = {kSelectAppT1, "00A40200021002"};
  for (int r = 1; r <= 8; ++r) expected.push_back("00B2" + Hex({static_cast<std::uint8_t>(r)}) + "041A");
  EXPECT_EQ(Sent(), expected);
}

// ---- Failures of the single reads -------------------------------------------

TEST_F(CardLayer, ReadFailuresGiveTheirCodesAndLeaveOutputs) {
  // Each case makes one kind of command fail and lists the status expected from the issuer, remark
  // and serial reads; 0 means that read succeeds.
  struct Case {
    const char* what;
    RecordCard::Rule rule;
    int32_t issuer, remark, serial;
  };
  const std::vector<Case> cases = {
      {"application not found", {0xA4, 0x04, 0x6A82}, 0x5001, 0x5001, 0x5001},
      {"file not found", {0xA4, 0x02, 0x6A82}, 0x5001, 0x5001, 0},
      {"records refused", {0xB2, std::nullopt, 0x6982}, 0x6982, 0x6982, 0},
      {"binary refused", {0xB0, std::nullopt, 0x6986}, 0, 0, 0x6986},
  };
  // Failed SELECTs give 0x5001, while card statuses from the reads themselves pass through
  // unchanged. Serial reads no file after the application, so a failing file SELECT leaves it at
  // 0.
  for (const Case& c : cases) {
    auto card = MakeCard(kT1);
    card->rules.push_back(c.rule);
    Insert(card);
    std::array<std::uint8_t, 8> field;
    field.fill('x');
    std::string remark = "keep", serial = "keep";
    EXPECT_EQ(ReadIssuerBank(slot_, field), c.issuer) << c.what;
    EXPECT_EQ(ReadICCRemark(slot_, remark), c.remark) << c.what;
    EXPECT_EQ(ReadCardSerial(slot_, serial), c.serial) << c.what;
    // A failed read leaves its output as it was preset, and a successful one writes it.
    EXPECT_EQ(std::string(field.begin(), field.end()), c.issuer ? "xxxxxxxx" : "005TESTB") << c.what;
    EXPECT_EQ(remark, c.remark ? "keep" : kRemarkHex) << c.what;
    EXPECT_EQ(serial, c.serial ? "keep" : "0123456789ABCDEF") << c.what;
    // Each case ends by releasing the session and removing the card, so the next Insert connects
    // to a fresh card.
    ReleaseReaderSession();
    fakepcsc::RemoveCard(kReader);
  }
}

TEST_F(CardLayer, TransactionDataFallbacksAndFailures) {
  // A read-all answer too short for the three records is not used.
  {
    auto card = MakeCard(kT1);
    // Keeps records 1 and 2, then adds a single account record 3.
    card->files[kFileEF1001].resize(2);
    card->files[kFileEF1001].push_back(Rec(3, "0001234567890123"));
    card->files[kFileEF1001][1].resize(20);  // record 2 shorter than its 32 bytes
    Insert(card);
    ASSERT_EQ(SelectFinancialApp(slot_), 0);
    WString issuer, remark, account;
    EXPECT_EQ(ReadTransactionCardData(slot_, issuer, remark, account), 0);
    EXPECT_EQ(issuer, u"005");
    // The short read-all answer is dropped in favour of reading record by record, ending with
    // record 3. The remark is only the 18 content bytes of the shortened record 2, which is 36 hex
    // characters.
    EXPECT_EQ(LowBytes(remark), kRemarkHex.substr(0, 36));
    EXPECT_EQ(account, u"0001234567890123");
    EXPECT_EQ(Sent().back(), "00B2030412");
    ReleaseReaderSession();
    fakepcsc::RemoveCard(kReader);
  }
  // Record 2 fails in the record-by-record read: the issuer is new, the others keep their text.
  {
    auto card = MakeCard(kT0);
    // Under T=0, record 2 fails with 6A83. That status is returned as it is, after the issuer from
    // record 1 has already been written.
    card->rules.push_back({0xB2, 0x02, 0x6A83});
    Insert(card);
    ASSERT_EQ(SelectFinancialApp(slot_), 0);
    WString issuer = u"old", remark = u"old", account = u"old";
    EXPECT_EQ(ReadTransactionCardData(slot_, issuer, remark, account), 0x6A83);
    EXPECT_EQ(issuer, u"005");
    EXPECT_EQ(remark, u"old");
    EXPECT_EQ(account, u"old");
    ReleaseReaderSession();
    fakepcsc::RemoveCard(kReader);
  }
  // SELECT of EF 1001 fails: its status, nothing read.
  {
    auto card = MakeCard(kT1);
    card->rules.push_back({0xA4, 0x02, 0x6A82});
    Insert(card);
    // No application SELECT is made here, so only SELECT of EF 1001 is sent. Its 6A82 comes back
    // unchanged, and all outputs keep their text.
    WString issuer = u"old", remark = u"old", account = u"old";
    EXPECT_EQ(ReadTransactionCardData(slot_, issuer, remark, account), 0x6A82);
    EXPECT_EQ(Sent(), std::vector<std::string>{kSelect1001});
    EXPECT_EQ(issuer + remark + account, u"oldoldold");
  }
}

// ---- The methods behind them -------------------------------------------------

TEST_F(CardLayer, CardDataMethods) {
  auto card = MakeCard(kT1);
  // Record 1 has a zero byte after 005, so the issuer text stops there.
  card->files[kFileEF1001][0] = Rec(1, ByteVec{'0', '0', '5', 0, 'A', 'B', 'C', 'D'});
  Insert(card);
  CVarnok64Ctrl ctrl;
  // The control is pointed directly at the slot the fixture connected, with no connect of its own.
  // GetIssuerBank also empties m_strTemp.
  ctrl.m_hCard = slot_;
  ctrl.m_strTemp = u"work";
  EXPECT_EQ(ctrl.GetIssuerBank(), Bstr{u"005"}) << "the field ends at its first zero byte";
  EXPECT_EQ(ctrl.m_strTemp, u"");
  EXPECT_EQ(ctrl.GetICCRemark(), Bstr{Widen(kRemarkHex)});
  EXPECT_EQ(ctrl.ReadCardSN(), Bstr{u"0123456789ABCDEF"});
  EXPECT_EQ(ctrl.ListEF1001Accounts(), 0);
  EXPECT_EQ(ctrl.GetEF1001TotalAccounts(), 2);
  EXPECT_EQ(ctrl.GetEF1001Account(1), Bstr{u"0009876543210987"});
  EXPECT_EQ(ctrl.ListEF1002Accounts(), 0);
  // EF 1002 holds only empty records, so the count is 0, and GetEF1002TotalAccounts reports -1 for
  // it.
  EXPECT_EQ(ctrl.GetEF1002TotalAccounts(), -1);
  EXPECT_EQ(ctrl.m_nLastError, 0);

  // The rules change on the card already in the reader, with no reinsertion: every READ RECORD now
  // gets 6982 and READ BINARY gets 6986.
  card->rules = {{0xB2, std::nullopt, 0x6982}, {0xB0, std::nullopt, 0x6986}};
  EXPECT_EQ(ctrl.GetIssuerBank(), Bstr{u""}) << "empty, not none";
  EXPECT_EQ(ctrl.GetICCRemark(), Bstr{u""}) << "empty, not none";
  EXPECT_EQ(ctrl.ReadCardSN(), std::nullopt);
  // m_nLastError holds the serial read's 0x6986, while the issuer and remark failures returned
  // empty strings rather than none.
  EXPECT_EQ(ctrl.m_nLastError, 0x6986);
  EXPECT_EQ(ctrl.ListEF1001Accounts(), 0x5002);
  EXPECT_EQ(ctrl.GetEF1001TotalAccounts(), -1) << "the failed listing set the count to 0 first";
  EXPECT_EQ(ctrl.GetEF1001Account(1), Bstr{u"0009876543210987"}) << "slots keep the earlier listing";
}

}  // namespace
}  // namespace varnok64
