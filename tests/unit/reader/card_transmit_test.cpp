// CardTransmit and CardReadAllRecords: where Le goes on T=0 and T=1, the
// status-word rules (61xx GET RESPONSE, 6Cxx resend, bounded), and results.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "reader/reader_codes.h"
#include "reader/reader_session.h"
#include "session_fixture.h"

namespace varnok64 {
namespace {

// Reads two hex digits per byte and drops an odd trailing digit, because the loop needs both
// characters of a pair. An empty string gives no bytes, which scripts a card answer of zero bytes.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Writes upper-case digits, high nibble first, so {0x3F, 0x00} becomes "3F00" and matches the
// expected strings as they are written.
std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

class CardTransmitTest : public fakepcsc::SessionFixture {
 protected:
  // A card on a reader, connected in slot 0; it answers from `answers` in
  // order, then with 90 00.
  void Start(unsigned long protocol, std::vector<std::string> answers) {
    // Releasing the session and resetting the fake first lets one test call Start once per case,
    // so the sent list holds only that case's APDUs and slot 0 is free again.
    ReleaseReaderSession();
    fakepcsc::Reset();
    // The answers go into a member deque because the card's lambda outlives this call and pops one
    // answer per APDU it receives.
    answers_.assign(answers.begin(), answers.end());
    fakepcsc::AddReader("Reader A");
    card_ = std::make_shared<fakepcsc::ScriptedCard>(Bytes{0x3B, 0x00}, protocol, [this](const Bytes&) {
      if (answers_.empty()) return Bytes{0x90, 0x00};
      Bytes next = FromHex(answers_.front());
      answers_.pop_front();
      return next;
    });
    fakepcsc::InsertCard("Reader A", card_);
    // Preset to 9 so the check below proves that CardConnect wrote slot 0.
    ReaderSlot slot = 9;
    Bytes atr;
    ASSERT_EQ(CardConnect(u"Reader A", slot, atr), 0);
    ASSERT_EQ(slot, 0u);
  }
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& apdu : fakepcsc::SentApdus()) out.push_back(ToHex(apdu));
    return out;
  }

  std::deque<std::string> answers_;
  std::shared_ptr<fakepcsc::ScriptedCard> card_;
  // Every case in a test reuses this buffer, so tests that read it fill it first; that way bytes
  // left by an earlier case can't match.
  std::array<std::uint8_t, 256> response_{};
};

TEST_F(CardTransmitTest, LeIsPlacedByTheSendProtocol) {
  struct Case {
    unsigned long protocol;
    std::uint8_t lc;
    bool withLe;
    std::string sent;
  };
  const std::uint8_t data[] = {0x3F, 0x00};
  // Protocol 1 stands for T=0 and 2 for T=1. With Le 0x10, case {2, 2, true} sends the header
  // 00A40000, Lc 02, the data 3F00, then Le 10.
  for (const Case& c : std::vector<Case>{
           {1, 0, true, "00B0000010"},        // T=0, no data: Le goes out
           {1, 2, true, "00A40000023F00"},    // T=0 with data: never an Le byte
           {2, 2, true, "00A40000023F0010"},  // T=1: Le also after data
           {2, 0, false, "00B00000"},         // no Le pointer: no Le byte
           {1, 0, false, "00B00000"},
       }) {
    SCOPED_TRACE(c.sent);
    Start(c.protocol, {});
    std::uint8_t le = 0x10;
    // A different instruction byte for the cases with data keeps their sent strings apart.
    const std::uint8_t ins = c.lc != 0 ? 0xA4 : 0xB0;
    EXPECT_EQ(CardTransmit(0, 0x00, ins, 0, 0, c.lc, c.withLe ? &le : nullptr, c.lc != 0 ? data : nullptr,
                           response_),
              0);
    EXPECT_EQ(Sent(), std::vector<std::string>{c.sent});
  }
}

TEST_F(CardTransmitTest, ResultsFollowTheStatusWordAndTheData) {
  struct Case {
    const char* what;
    std::string answer;
    bool withLe;
    int32_t expected;
    std::string data;  // copied to the response buffer, length through Le
  };
  for (const Case& c : std::vector<Case>{
           {"success", "9000", true, 0, ""},
           {"error status", "6A82", true, 0x6A82, ""},
           {"data and success", "0102039000", true, 0, "010203"},
           {"data and warning", "01026283", true, 0x6283, "0102"},
           {"data without an Le pointer", "01029000", false, -1, ""},
           {"one byte, no status word", "90", true, -1, ""},
           {"nothing at all", "", true, -1, ""},
       }) {
    SCOPED_TRACE(c.what);
    // The T=1 card gives the one scripted answer to the single command.
    Start(2, {c.answer});
    // The data length comes back through le. For example, "01026283" leaves le at 2 with bytes
    // 0102 and returns 0x6283, so data is kept on a warning. A 90 00 status returns 0, any other
    // status word is returned as its value, and an answer under two bytes or data with no Le
    // pointer gives -1.
    std::uint8_t le = 0;
    // Filled with a marker so that bytes from an earlier case can't pass for this case's data.
    response_.fill(0xEE);
    EXPECT_EQ(CardTransmit(0, 0x00, 0xB2, 1, 0x0C, 0, c.withLe ? &le : nullptr, nullptr, response_),
              c.expected);
    if (!c.data.empty()) {
      EXPECT_EQ(le, c.data.size() / 2);
      EXPECT_EQ(ToHex(Bytes(response_.begin(), response_.begin() + le)), c.data);
    }
  }
}

TEST_F(CardTransmitTest, MoreDataAvailableFetchesItWithGetResponse) {
  const std::string sixteen = "000102030405060708090A0B0C0D0E0F";
  struct Case {
    const char* what;
    bool withLe;
    std::uint8_t le;
    std::string getResponseAnswer;
    std::string getResponse;  // the GET RESPONSE sent
    std::uint8_t leAfter;
    std::string data;
  };
  for (const Case& c : std::vector<Case>{
           {"Le below SW2", true, 0x08, sixteen + "9000", "00C0000010", 16, sixteen},
           {"Le above SW2", true, 0x20, sixteen + "9000", "00C0000020", 16, sixteen},
           {"no Le pointer", false, 0, sixteen + "9000", "00C0000010", 0, sixteen},
           {"GET RESPONSE ends in error", true, 0x08, sixteen + "6A82", "00C0000010", 16, sixteen},
           {"GET RESPONSE without data", true, 0x08, "6A82", "00C0000010", 0, ""},
       }) {
    SCOPED_TRACE(c.what);
    // The T=0 card first answers 61 10, which says 16 bytes are waiting; the second answer is what
    // the GET RESPONSE receives.
    Start(1, {"6110", c.getResponseAnswer});
    std::uint8_t le = c.le;
    const std::uint8_t data[] = {0xA0, 0x00, 0x00, 0x01, 0x72, 0x95, 0x00, 0x01};
    response_.fill(0);
    // The GET RESPONSE carries SW2 (10) as its Le when the caller's Le is lower or absent, and the
    // caller's Le (20) when it is higher. Afterwards le is the number of bytes received: 16, or 0
    // when only a status word came back. The result is 0 in every case here, even when the GET
    // RESPONSE ends in 6A82.
    EXPECT_EQ(CardTransmit(0, 0x00, 0xA4, 0x04, 0x00, 8, c.withLe ? &le : nullptr, data, response_), 0);
    // The SELECT goes out with no Le byte, as the first test requires for T=0 with data.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"00A4040008A000000172950001", c.getResponse}));
    if (c.withLe) {
      EXPECT_EQ(le, c.leAfter);
    }
    EXPECT_EQ(
        ToHex(Bytes(response_.begin(), response_.begin() + static_cast<std::ptrdiff_t>(c.data.size() / 2))),
        c.data);
  }
}

TEST_F(CardTransmitTest, GetResponseFailureClearsLe) {
  Start(1, {"6110"});
  // The failure is set to hit the second transmit, the GET RESPONSE that follows 61 10. The PC/SC
  // error is returned, and le falls from 8 to 0.
  fakepcsc::FailNext("SCardTransmit", fakepcsc::rv::kRemovedCard, 1, 1);
  std::uint8_t le = 0x08;
  EXPECT_EQ(CardTransmit(0, 0x00, 0xB0, 0, 0, 0, &le, nullptr, response_), kScardRemovedCard);
  EXPECT_EQ(le, 0);
}

TEST_F(CardTransmitTest, WrongLengthResendsWithTheCardsLeAWellBoundedNumberOfTimes) {
  struct Case {
    const char* what;
    unsigned long protocol;
    std::vector<std::string> answers;
    bool withBuffer;
    int32_t expected;
    std::vector<std::string> sent;
  };
  for (const Case& c : std::vector<Case>{
           {"T=0 resends with Le = SW2", 1, {"6C10"}, true, 0, {"00B0000000", "00B0000010"}},
           {"T=1 resends without Le", 2, {"6C10"}, true, 0, {"00B0000000", "00B00000"}},
           {"no response buffer", 1, {"6C10"}, false, 0x6C10, {"00B0000000"}},
           {"card insists",
            1,
            {"6C10", "6C10", "6C10", "6C10"},
            true,
            0x6C10,
            {"00B0000000", "00B0000010", "00B0000010"}},
       }) {
    // 6C10 names 0x10 as the right length. On T=0 the command is resent with Le 10, and on T=1
    // with no Le byte. Without a buffer nothing is resent and 0x6C10 is returned. A card that
    // keeps answering 6C10 gets the first APDU and two resends, three in all although four answers
    // are scripted, and the result is 0x6C10.
    SCOPED_TRACE(c.what);
    Start(c.protocol, c.answers);
    // Le 0 makes the first APDU end in 00 on both protocols.
    std::uint8_t le = 0;
    // An empty span stands for no response buffer.
    std::span<std::uint8_t> buffer =
        c.withBuffer ? std::span<std::uint8_t>(response_) : std::span<std::uint8_t>();
    EXPECT_EQ(CardTransmit(0, 0x00, 0xB0, 0, 0, 0, &le, nullptr, buffer), c.expected);
    EXPECT_EQ(Sent(), c.sent);
  }
}

TEST_F(CardTransmitTest, PcscErrorsPassAndDataNeverOverrunsTheBuffer) {
  // Ten data bytes and 90 00 arrive for a four-byte buffer. The copy stops at four bytes, le
  // reports 4 and the result is still 0.
  Start(2, {"0102030405060708090A9000"});
  std::uint8_t le = 0;
  std::array<std::uint8_t, 4> small{};
  EXPECT_EQ(CardTransmit(0, 0x00, 0xB0, 0, 0, 0, &le, nullptr, small), 0);
  EXPECT_EQ(le, 4);
  EXPECT_EQ(ToHex(Bytes(small.begin(), small.end())), "01020304");

  // A PC/SC failure is returned as its negative code, not as a status word.
  fakepcsc::FailNext("SCardTransmit", fakepcsc::rv::kRemovedCard);
  EXPECT_EQ(CardTransmit(0, 0x00, 0xB0, 0, 0, 0, &le, nullptr, response_), kScardRemovedCard);
  // A slot number equal to kMaxReaderNames is refused with the invalid-parameter code.
  EXPECT_EQ(CardTransmit(kMaxReaderNames, 0x00, 0xB0, 0, 0, 0, &le, nullptr, response_),
            kScardInvalidParameter);
}

TEST_F(CardTransmitTest, ReadAllRecordsAsksForEverythingWithAnExtendedLe) {
  struct Case {
    unsigned long protocol;
    bool withLength;
    std::string answer;
    int32_t expected;
    std::string sent;
    std::uint32_t lengthAfter;
  };
  // With a length pointer, the command is 00B20105 followed by an extended Le of three zero bytes
  // on both protocols. Without one, only the header goes out. length takes the data size, 4 for
  // 11223344, and stays 0 on 6A83, which is returned as it is.
  for (const Case& c : std::vector<Case>{
           {2, true,
            "11223344"
            "9000",
            0, "00B20105000000", 4},
           {1, true, "6A83", 0x6A83, "00B20105000000", 0},
           {2, false,
            "112233"
            "9000",
            0, "00B20105", 0},
       }) {
    SCOPED_TRACE(c.sent + " " + c.answer);
    Start(c.protocol, {c.answer});
    std::uint32_t length = 0;
    // Sized by the session's own constant for a full record read.
    std::array<std::uint8_t, kReadAllRecordsSize> records{};
    EXPECT_EQ(CardReadAllRecords(0, c.withLength ? &length : nullptr, records), c.expected);
    EXPECT_EQ(Sent(), std::vector<std::string>{c.sent});
    EXPECT_EQ(length, c.lengthAfter);
  }
}

}  // namespace
}  // namespace varnok64
