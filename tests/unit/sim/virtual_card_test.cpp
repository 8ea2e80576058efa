// The virtual financial card and keypad reader: profile parsing, T=0 and T=1
// answers, PIN tries and blocking, TAC and SNUM, status injection.

#include "card/virtual_card.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "card/fake_card_adapter.h"
#include "card/profile.h"

namespace varnok64::sim {
namespace {

std::string ProfilePath(const std::string& name) { return std::string(VARNOK64_SIM_PROFILES) + "/" + name; }

CardProfile Load(const std::string& name) {
  auto r = LoadProfile(ProfilePath(name));
  EXPECT_TRUE(r.profile) << r.error;
  return r.profile ? *r.profile : CardProfile{};
}

Bytes H(std::string_view hex) {
  auto b = ParseHex(hex);
  EXPECT_TRUE(b) << hex;
  return b.value_or(Bytes{});
}

// Sends hexadecimal APDU text, gives the answer as compact hexadecimal.
std::string Tx(VirtualCard& card, std::string_view apdu) {
  const Bytes r = card.Transmit(H(apdu));
  return ToHex(r.data(), r.size());
}

std::string Sw(VirtualCard& card, std::string_view apdu) {
  const std::string answer = Tx(card, apdu);
  return answer.substr(answer.size() - 4);
}

constexpr char kSelectApp[] = "00A4040008A00000017295000100";
constexpr char kSelectAppT0[] = "00A4040008A000000172950001";

TEST(CardProfileTest, ShippedProfilesParse) {
  int count = 0;
  for (const auto& f : std::filesystem::directory_iterator(VARNOK64_SIM_PROFILES)) {
    const auto r = LoadProfile(f.path().string());
    EXPECT_TRUE(r.profile) << r.error;
    ++count;
  }
  EXPECT_GE(count, 1);
  const auto demo = Load("demo.card");
  EXPECT_EQ(demo.accounts.size(), 3u);
  EXPECT_EQ(demo.protocol, 2u);
  EXPECT_EQ(demo.pinTriesLeft, 3);
}

std::string NineAccounts() {
  std::string s;
  for (int i = 0; i < 9; ++i) s += "account = 812000000000000" + std::to_string(i) + "\n";
  return s;
}

TEST(CardProfileTest, RejectsBadProfilesWithLine) {
  const std::string base =
      "atr = 3B 00\nissuer = 8120001A\nserial = 0011223344556677\npin = 123456\ntac_key = "
      "00112233445566778899AABBCCDDEEFF\n";
  struct Case {
    std::string extra;
    std::string error;
  } cases[] = {
      {"account = 812000123456789\n", "line 6: account must be 16 digits"},
      {"account = 812000123456789X\n", "line 6: account must be 16 digits"},
      {"pin = 1234567\n", "line 6: duplicate key \"pin\""},
      {"protocol = T=2\n", "line 6: protocol must be T=0 or T=1"},
      {"colour = blue\n", "line 6: unknown key \"colour\""},
      {"just text\n", "line 6: expected \"key = value\""},
      {"remark = 0G\n", "line 6: remark must be"},
      {"entry = \"short\n", "line 6: unterminated quoted value"},
      {"entry = tooshort\n", "line 6: entry must be 24 ASCII characters"},
      {"status.B2.06 = 6C10\n", "line 6: status value must be"},
      {"tac_key.ZZ = 00112233445566778899AABBCCDDEEFF\n", "line 6: tac_key.XX"},
      {"pin_tries = 3\npin_tries_left = 4\n", "pin_tries_left exceeds pin_tries"},
      {NineAccounts(), "line 14: at most 8 accounts"},
  };
  for (const auto& c : cases) {
    const auto r = ParseProfile(base + c.extra);
    EXPECT_FALSE(r.profile) << c.extra;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.extra << " gave: " << r.error;
  }
  for (const char* required : {"atr", "issuer", "serial", "pin", "tac_key"}) {
    std::string text = base;
    const auto at = text.find(std::string(required) + " =");
    text.erase(at, text.find('\n', at) - at + 1);
    EXPECT_EQ(ParseProfile(text).error, std::string("missing key \"") + required + "\"");
  }
}

TEST(VirtualCardTest, AnswersLikeAT1Card) {
  FinancialCard card(Load("demo.card"));
  struct Step {
    const char* apdu;
    const char* answer;
  } steps[] = {
      {"00B2010408", "6986"},                    // no application yet
      {"00A4040008A00000017295000200", "6A82"},  // another application
      {kSelectApp,
       "6F0A8408A000000172950001"
       "9000"},
      {"00B000000C", "6C10"},  // serial read with a wrong Le
      {"00B0000010",
       "00000000"
       "9123456789ABCDEF"
       "00000000"
       "9000"},
      {"00A40200021001", "9000"},
      {"00B2010408", "6C0A"},  // record 1 is 10 bytes
      {"00B20104",
       "01083831323030303141"
       "9000"},  // resent without Le: whole record
      {"00B2030412",
       "0310"
       "38313230303031323334353637383930"
       "9000"},
      {"00B2080412",
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
       "9000"},  // empty account record
      {"00B20B0412", "6A83"},
      {"00B0000010", "6981"},  // a record file has no binary
      {"00A40200020099", "6A82"},
      {"00A402000200C2", "9000"},
      {"00B2010408", "6982"},  // the PIN file cannot be read
      {"00C0000010", "6985"},  // nothing pending on T=1
      {"00CA000000", "6D00"},
      {"84A4040008A00000017295000100", "6E00"},
  };
  for (const auto& s : steps) EXPECT_EQ(Tx(card, s.apdu), s.answer) << s.apdu;

  // All records of EF 1001 at once: 10 + 32 + 8 * 18 bytes, back to back.
  Tx(card, "00A40200021001");
  const Bytes all = card.Transmit(H("00B2010500 0000"));
  ASSERT_EQ(all.size(), 186u + 2);
  EXPECT_EQ(std::string(all.begin() + 2, all.begin() + 10), "8120001A");
  EXPECT_EQ(std::string(all.begin() + 44, all.begin() + 60), "8120001234567890");
  EXPECT_EQ(all[12], 0x20);  // remark from offset 12
}

TEST(VirtualCardTest, AnswersLikeAT0Card) {
  FinancialCard card(Load("t0.card"));
  struct Step {
    const char* apdu;
    const char* answer;
  } steps[] = {
      {kSelectAppT0, "610C"},
      {"00C0000010", "6C0C"},
      {"00C0000004",
       "6F0A8408"
       "6108"},  // part of the answer, the rest stays pending
      {"00C0000008",
       "A000000172950001"
       "9000"},
      {"00C0000008", "6985"},
      {"00A40200021001", "9000"},
      {"00B2010408", "6C0A"},
      {"00B201040A",
       "0108"
       "3831323030303242"
       "9000"},
      {"00B2010500", "6CBA"},       // Le 00 is 256 on T=0
      {"00B2010500 0000", "6700"},  // no extended lengths on T=0
      {"00A4040008A000000172950001", "610C"},
      {"00A40200021001", "9000"},  // a new command drops the pending answer
      {"00C000000C", "6985"},
  };
  for (const auto& s : steps) EXPECT_EQ(Tx(card, s.apdu), s.answer) << s.apdu;
}

TEST(VirtualCardTest, PinTriesBlockingAndChange) {
  CardProfile profile = Load("demo.card");
  FinancialCard card(profile);
  const std::string wrong = "0020001008 654321FFFFFFFFFF", right = "0020001008 123456FFFFFFFFFF";
  EXPECT_EQ(Sw(card, right), "6985");  // no application selected
  Tx(card, kSelectApp);
  EXPECT_EQ(Sw(card, wrong), "6620");
  EXPECT_EQ(Sw(card, "00200010"), "63C2");
  EXPECT_EQ(Sw(card, right), "9000");  // a right PIN gives all tries back
  EXPECT_EQ(card.PinTriesLeft(), 3);
  EXPECT_EQ(Sw(card, "0020001007 123456FFFFFFFF"), "6700");

  // PIN change: only after VERIFY, only a well-formed block, and it stays.
  Tx(card, "00A402000200C2");
  EXPECT_EQ(Sw(card, "00D2010408 2468013579FFFFFF"), "9000");
  card.Reset();
  Tx(card, kSelectApp);
  Tx(card, "00A402000200C2");
  EXPECT_EQ(Sw(card, "00D2010408 2468013579FFFFFF"), "6982");  // reset ended the verified state
  EXPECT_EQ(Sw(card, right), "6620");
  EXPECT_EQ(Sw(card, "0020001008 2468013579FFFFFF"), "9000");
  EXPECT_EQ(Sw(card, "00D2010408 12345FFFFFFFFFFF"), "6A80");  // five digits
  EXPECT_EQ(Sw(card, "00D2010408 1234567A9FFFFFFF"), "6A80");  // not BCD

  // The state carries the new PIN to a restarted card; reset goes back to the profile.
  const auto saved = ParseState(FormatState(card.State()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(FormatState(card.State()).find("2468013579"), std::string::npos);
  FinancialCard restarted(profile);
  restarted.RestoreState(*saved);
  Tx(restarted, kSelectApp);
  EXPECT_EQ(Sw(restarted, "0020001008 2468013579FFFFFF"), "9000");
  restarted.ResetToProfile();
  Tx(restarted, kSelectApp);
  EXPECT_EQ(Sw(restarted, right), "9000");

  // Three wrong PINs block it; the try that blocks answers 6608, and so does the right PIN after.
  EXPECT_EQ(Sw(restarted, wrong), "6620");
  EXPECT_EQ(Sw(restarted, wrong), "6620");
  EXPECT_EQ(Sw(restarted, wrong), "6608");
  EXPECT_EQ(Sw(restarted, right), "6608");
  Tx(restarted, "00A402000200C2");
  EXPECT_EQ(Sw(restarted, "00D2010408 111111FFFFFFFFFF"), "6983");

  FinancialCard blocked(Load("blocked-pin.card"));
  Tx(blocked, kSelectApp);
  EXPECT_EQ(Sw(blocked, "0020001008 654321FFFFFFFFFF"), "6608");
}

TEST(VirtualCardTest, PinBlockPacking) {
  struct Case {
    const char* digits;
    const char* block;
  } cases[] = {
      {"123456", "123456FFFFFFFFFF"}, {"1234567", "1234567FFFFFFFFF"}, {"123456789012", "123456789012FFFF"}};
  for (const auto& c : cases) {
    const auto b = BuildPinBlock(c.digits);
    ASSERT_TRUE(b);
    EXPECT_EQ(ToHex(b->data(), b->size()), c.block);
  }
  EXPECT_FALSE(BuildPinBlock("12345a"));
}

TEST(VirtualCardTest, TransactionTacAndSnum) {
  const std::string inquiry =
      "00E210801C" + ToHex(reinterpret_cast<const std::uint8_t*>("0001812000008120001234567890"), 28) + "00";
  FinancialCard card(Load("demo.card"));
  Tx(card, kSelectApp);
  EXPECT_EQ(Sw(card, inquiry), "6982");  // PIN first
  Tx(card, "0020001008 123456FFFFFFFFFF");
  // Answer: 1 byte, SNUM (8 ASCII), 2 bytes, TAC (8). The TAC checked against
  // a triple-DES CBC-MAC computed with the openssl command line.
  EXPECT_EQ(Tx(card, inquiry),
            "00"
            "3030303030303031"
            "0000"
            "56F40BE6DBC1296F"
            "9000");
  const std::string second = Tx(card, inquiry);
  EXPECT_EQ(second.substr(2, 16), "3030303030303032");
  EXPECT_EQ(card.NextSnum(), "00000003");
  EXPECT_EQ(Sw(card, "00E2108004 30303031 00"), "6700");  // a length the card does not take
  EXPECT_EQ(Sw(card, "00E2108104 30303031 00"), "6A86");

  // Per-length key and the SNUM wrapping after 99999999.
  CardProfile five = Load("five-accounts.card");
  FinancialCard other(five);
  Tx(other, kSelectApp);
  Tx(other, "0020001008 000000FFFFFFFFFF");
  const Bytes data = H(inquiry.substr(10, 56));
  const std::uint8_t header[] = {0x00, 0xE2, 0x10, 0x80, 0x1C};
  const auto tac = ComputeTac(five.tacKeysByLength.at(0x1C), five.serial, "99999998", header, data);
  EXPECT_NE(ComputeTac(five.tacKey, five.serial, "99999998", header, data), tac);
  EXPECT_EQ(Tx(other, inquiry).substr(22, 16), ToHex(tac.data(), tac.size()));
  EXPECT_EQ(Tx(other, inquiry).substr(2, 16), "3939393939393939");
  EXPECT_EQ(other.NextSnum(), "00000000");

  // On T=0 the answer comes with GET RESPONSE.
  FinancialCard t0(Load("t0.card"));
  Tx(t0, kSelectAppT0);
  Tx(t0, "0020001008 24681357FFFFFFFF");
  EXPECT_EQ(Tx(t0, inquiry.substr(0, inquiry.size() - 2)), "6113");
  EXPECT_EQ(Tx(t0, "00C0000013").substr(2, 16), "3030303030313030");
}

TEST(VirtualCardTest, StatusWordsFromProfileAndControl) {
  FinancialCard card(Load("faults.card"));
  Tx(card, kSelectApp);
  Tx(card, "00A40200021001");
  EXPECT_EQ(Sw(card, "00B2050412"), "9000");
  EXPECT_EQ(Sw(card, "00B2060412"), "6A83");  // every time
  EXPECT_EQ(Sw(card, "00B2060412"), "6A83");
  Tx(card, "0020001008 112233FFFFFFFFFF");
  EXPECT_EQ(Sw(card, "00E2108004 30303031 00"), "6610");

  FinancialCard demo(Load("demo.card"));
  demo.InjectStatus(0x6A83, 0xB2, 0x03);
  demo.InjectStatus(0x6F00);
  EXPECT_EQ(Sw(demo, kSelectApp), "6F00");  // the next command of any kind, once
  EXPECT_EQ(Sw(demo, kSelectApp), "9000");
  Tx(demo, "00A40200021001");
  EXPECT_EQ(Sw(demo, "00B2010408"), "6C0A");
  EXPECT_EQ(Sw(demo, "00B2030412"), "6A83");
  EXPECT_EQ(Sw(demo, "00B2030412"), "9000");
}

TEST(VirtualCardTest, KeypadReaderTakesThePinFromItsKeypad) {
  SimulatedCard sim(Load("demo.card"), /*keypadReader=*/true);
  ASSERT_NE(sim.Keypad(), nullptr);
  auto tx = [&](std::string_view apdu) {
    const Bytes r = sim.Transmit(H(apdu));
    return ToHex(r.data(), r.size());
  };
  const std::string ffFiller = "0020001008 FFFFFFFFFFFFFFFF", f0Filler = "0020001008 F0F0F0F0F0F0F0F0";
  tx(kSelectApp);
  EXPECT_EQ(tx(ffFiller), "69F0");  // nothing typed
  sim.Keypad()->SetEntry({false, "111111", ""});
  EXPECT_EQ(tx(ffFiller), "6620");
  sim.Keypad()->SetEntry({false, "123456", ""});
  EXPECT_EQ(tx(ffFiller), "9000");
  EXPECT_EQ(tx("80200010"), "9000");  // class-80 VERIFY
  EXPECT_EQ(tx(f0Filler), "69F0");    // a change needs the new PIN too
  sim.Keypad()->SetEntry({false, "123456", "55667788"});
  tx("00A402000200C2");
  EXPECT_EQ(tx(f0Filler), "9000");
  sim.Keypad()->SetEntry({false, "55667788", ""});
  EXPECT_EQ(tx(ffFiller), "9000");
  // The transaction: the reader verifies the typed PIN first.
  const std::string debit = "00E2108040" + std::string(128, '3') + "00";
  sim.Reset();
  tx(kSelectApp);
  EXPECT_EQ(tx(debit).substr(0, 18), "003030303030303031");
  sim.Keypad()->SetEntry({true, "", ""});
  EXPECT_EQ(tx(debit), "69F0");
  sim.Keypad()->SetEntry({false, "000000", ""});
  EXPECT_EQ(tx(debit), "6620");

  // Without a keypad the filler is just a wrong PIN; the class-80 command is unknown.
  SimulatedCard plain(Load("demo.card"), false);
  EXPECT_EQ(plain.Keypad(), nullptr);
  plain.Transmit(H(kSelectApp));
  EXPECT_EQ(ToHex(plain.Transmit(H(ffFiller)).data(), 2), "6620");
  EXPECT_EQ(ToHex(plain.Transmit(H("80200010")).data(), 2), "6E00");
  EXPECT_EQ(plain.Card().Log()[2], "> 00 20 00 10 08 FF FF FF FF FF FF FF FF");

  // The log masks PIN blocks, keeps fillers, and never holds the digits typed.
  std::string log;
  for (const auto& line : sim.Card().Log()) log += line + "\n";
  EXPECT_NE(log.find("00 20 00 10 08 [8 bytes masked]"), std::string::npos) << log;
  EXPECT_NE(log.find("keypad: VERIFY with the filler block"), std::string::npos);
  for (const char* secret : {"12 34 56", "55 66 77 88", "123456", "55667788"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace varnok64::sim
