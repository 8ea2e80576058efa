/*
 * Tests the hex and Base64 helpers. It covers wide hex parsing and printing, and the HexToInt and
 * IntToHex services with their length and error codes. It covers Base64 decoding of padded,
 * line-broken and malformed text, and Base64 encoding checked against OpenSSL's EVP_EncodeBlock
 * for every length from 0 to 39. Each table checks both the return code and what is left in the
 * output, including after a failure, and prints the input's low bytes when a check fails.
 */
#include "crypto/encoding.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace varnok64 {
namespace {

struct HexCase {
  WString text;
  int32_t rc;
  Bytes bytes;
};

// An rc of -1 marks a non-hex digit. Bytes converted before it stay in out, and a lone last digit
// becomes the high nibble.
TEST(Hex, WideHexToBytesTable) {
  const HexCase cases[] = {
      {u"0aFf", 0, {0x0A, 0xFF}},
      {u"0aF", 0, {0x0A, 0xF0}},  // odd last digit fills the high half
      {u"0G", -1, {}},            // stops at the bad digit
      {u"12G4", -1, {0x12}},      // bytes converted so far stay
      {u"\u01410", 0, {0xA0}},    // only the low byte of each unit counts
      {u"", 0, {}},
  };
  for (const auto& c : cases) {
    Bytes out;
    // The count passed is in UTF-16 units, one per hex digit.
    EXPECT_EQ(WideHexToBytes(c.text.size(), c.text.data(), out), c.rc) << LowBytes(c.text);
    EXPECT_EQ(out, c.bytes) << LowBytes(c.text);
  }
}

TEST(Hex, BytesToWideHexIsUpperCaseAndRoundTrips) {
  WString text;
  const Bytes bytes{0x0A, 0xFF, 0x00, 0x9c};
  EXPECT_EQ(BytesToWideHex(bytes.size(), bytes.data(), text), 0);
  EXPECT_EQ(text, u"0AFF009C");
  EXPECT_EQ(BytesToHex(bytes.size(), bytes.data()), "0AFF009C");
  Bytes back;
  ASSERT_EQ(WideHexToBytes(text.size(), text.data(), back), 0);
  EXPECT_EQ(back, bytes);
}

struct ServiceCase {
  int32_t inLength;
  Bstr text;
  int32_t rc;
  WString result;
};

// inLength counts hex digits, and odd lengths drop the last digit. Decoding ends at a zero byte.
// 8193 gives -2; zero, negative, a bad digit or a length past the text give -3; and a null text
// gives -1. On each failure result is cleared rather than left "stale".
TEST(Hex, HexToIntTable) {
  const ServiceCase cases[] = {
      {4, u"4142", 0, u"AB"},     {6, u"410042", 0, u"A"},  // the zero unit ends the text
      {3, u"4142", 0, u"A"},                                // inLength / 2 bytes
      {8193, u"41", -2, u""},     {0, u"41", -3, u""},     {-1, u"41", -3, u""},
      {2, u"4G", -3, u""},        {4, u"41", -3, u""},  // longer than the text
      {2, std::nullopt, -1, u""},
  };
  for (const auto& c : cases) {
    WString result = u"stale";
    EXPECT_EQ(HexToInt(c.inLength, c.text, result), c.rc) << c.inLength;
    EXPECT_EQ(result, c.result) << c.inLength;
  }
}

// inLength counts characters, each printed as two hex digits of its low byte. 4097 gives -2, zero
// or a length past the text gives -3, and null gives -1, each clearing result.
TEST(Hex, IntToHexTable) {
  const ServiceCase cases[] = {
      {2, u"AB", 0, u"4142"}, {1, u"AB", 0, u"41"}, {1, u"\u4e41", 0, u"41"},  // only the low byte counts
      {4097, u"A", -2, u""},  {0, u"A", -3, u""},   {3, u"AB", -3, u""},      {1, std::nullopt, -1, u""},
  };
  for (const auto& c : cases) {
    WString result = u"stale";
    EXPECT_EQ(IntToHex(c.inLength, c.text, result), c.rc) << c.inLength;
    EXPECT_EQ(result, c.result) << c.inLength;
  }
}

struct B64Case {
  WString text;
  Bytes bytes;
};

// Base64Decode returns the byte count and replaces out, so the 0xEE seed is gone even when nothing
// decodes. The CR LF between groups is skipped.
TEST(Base64, DecodeTable) {
  const B64Case cases[] = {
      {u"QUJD", {'A', 'B', 'C'}},
      {u"QUI=", {'A', 'B'}},
      {u"QQ==", {'A'}},
      {u"QUJD\r\nQUI=", {'A', 'B', 'C', 'A', 'B'}},
      {u"QUJ", {}},    // fewer than 4 characters
      {u"QUJDQ", {}},  // not a multiple of 4
      {u"", {}},
      {u"*UJD", {0x01, 0x42, 0x43}},  // outside the alphabet counts as 0
  };
  for (const auto& c : cases) {
    Bytes out{0xEE};
    // The return is compared with the expected byte count, which is 0 for each malformed input.
    EXPECT_EQ(Base64Decode(c.text.size(), c.text.data(), out), c.bytes.size()) << LowBytes(c.text);
    EXPECT_EQ(out, c.bytes) << LowBytes(c.text);
  }
}

TEST(Base64, EncodeMatchesOpenSslOnEveryTailLength) {
  for (std::size_t n = 0; n < 40; ++n) {
    Bytes data(n);
    if (n != 0) {
      ASSERT_EQ(RAND_bytes(data.data(), static_cast<int>(n)), 1);
    }
    // OpenSSL's buffer is 4 * ceil(n / 3) plus one for the NUL it writes; n = 5 gives 9.
    // EVP_EncodeBlock returns the length without the NUL.
    std::string expected(4 * ((n + 2) / 3) + 1, '\0');
    const int len =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), data.data(), static_cast<int>(n));
    expected.resize(static_cast<std::size_t>(len));

    WString wide;
    // The wide encoder returns its character count, which must equal OpenSSL's length.
    EXPECT_EQ(Base64EncodeWide(n, data.data(), wide), expected.size());
    EXPECT_EQ(LowBytes(wide), expected);
    std::string narrow;
    std::size_t tail = 99, whole = 99;
    // The 99 seeds show that both counts are written. n = 5 gives whole 3 and tail 2.
    Base64Encode(n, data.data(), narrow, tail, whole);
    EXPECT_EQ(narrow, expected);
    EXPECT_EQ(whole, n / 3 * 3);
    EXPECT_EQ(tail, n % 3);

    Bytes back;
    // Decoding the wide text must give back all n bytes, closing the round trip.
    EXPECT_EQ(Base64Decode(wide.size(), wide.data(), back), n);
    EXPECT_EQ(back, data);
  }
}

}  // namespace
}  // namespace varnok64
