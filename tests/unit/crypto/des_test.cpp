/*
 * Checks the DES layer from single blocks upward. It covers known-answer blocks through
 * DESEncryptBlock and DESDecryptBlock, and EncipherData and DecipherData across key modes, chain
 * modes and padding styles, compared with OpenSSL's EVP ciphers. It also covers the error codes,
 * the partial-last-block rule, and the hex-text services RunDES and ComputeMAC. Fixed vectors come
 * from FromHex and random keys, IVs and data from RandomBytes. EncipherData and DecipherData take
 * the length by pointer and overwrite it with the output length, so each call sets len just before
 * it is made.
 */
#include "crypto/des.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "crypto/encoding.h"

namespace varnok64 {
namespace {

// Turns a hex literal into bytes. A nonzero return from HexToBytes is recorded as a failed
// expectation, but whatever was left in out is still returned.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  EXPECT_EQ(HexToBytes(hex.size(), hex.data(), out), 0);
  return out;
}

// Fills n bytes from RAND_bytes. The n != 0 guard skips the call for an empty vector, whose data()
// may be null.
Bytes RandomBytes(std::size_t n) {
  Bytes b(n);
  if (n != 0) {
    EXPECT_EQ(RAND_bytes(b.data(), static_cast<int>(n)), 1);
  }
  return b;
}

// Each case is a key, a plain block and a cipher block in hex. The single-block functions are
// checked in both directions. Then the same 8-byte key, repeated to fill the longer key modes,
// must give the single-DES cipher.
TEST(Des, FipsVectorsAndTwoKeyWithEqualHalves) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
  };
  for (const auto& c : cases) {
    const Bytes key = FromHex(c.key), plain = FromHex(c.plain), cipher = FromHex(c.cipher);
    std::uint8_t out[8];
    DESEncryptBlock(key.data(), plain.data(), out);
    EXPECT_EQ(Bytes(out, out + 8), cipher) << c.key;
    DESDecryptBlock(key.data(), cipher.data(), out);
    EXPECT_EQ(Bytes(out, out + 8), plain) << c.key;

    // Key mode 1 with K1 = K2 and key mode 2 with K1 = K2 = K3 are single DES.
    for (std::uint8_t mode : {kKeyModeTwoKey, kKeyModeThreeKey}) {
      Bytes longKey;
      // The loop runs mode + 1 times: mode 1 copies the key twice (16 bytes) and mode 2 three
      // times (24 bytes).
      for (int i = 0; i <= mode; ++i) longKey.insert(longKey.end(), key.begin(), key.end());
      // len is reset to one block before the call because EncipherData rewrites it; ECB without
      // padding leaves it at 8.
      int32_t len = 8;
      ASSERT_EQ(EncipherData(longKey.data(), &len, plain.data(), out, mode, kChainEcb, 0, nullptr),
                kCipherOk);
      EXPECT_EQ(Bytes(out, out + 8), cipher);
    }
  }
}

// Every key mode and chain mode against OpenSSL's own EVP ciphers (with
// EVP's PKCS padding for chain mode 1, pad style 1) on random data.
TEST(Des, ModesMatchOpenSslOnRandomData) {
  // Pairs a key mode and its key length with OpenSSL's ECB and CBC ciphers of the same schedule:
  // two-key EDE for 16 bytes and three-key EDE3 for 24 bytes.
  struct Algo {
    std::uint8_t keyMode;
    std::size_t keyLen;
    const EVP_CIPHER* ecb;
    const EVP_CIPHER* cbc;
  };
  const Algo algos[] = {{kKeyModeTwoKey, 16, EVP_des_ede_ecb(), EVP_des_ede_cbc()},
                        {kKeyModeThreeKey, 24, EVP_des_ede3_ecb(), EVP_des_ede3_cbc()}};
  for (const auto& a : algos) {
    // The lengths cover empty input, a partial block, one and two whole blocks, 61 bytes, and a
    // larger buffer.
    for (std::size_t n : {0u, 5u, 8u, 16u, 61u, 1024u}) {
      for (std::uint8_t chain : {kChainEcb, kChainCbcPadded, kChainCbc}) {
        // The unpadded chains only see multiples of 8, since they refuse partial blocks (see
        // ErrorCodes).
        if (chain != kChainCbcPadded && n % 8 != 0) continue;
        const Bytes key = RandomBytes(a.keyLen), iv = RandomBytes(8), plain = RandomBytes(n);
        // A fresh context is made for each case, and the unique_ptr frees it on every exit,
        // including an ASSERT return.
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
        ASSERT_EQ(
            EVP_EncryptInit_ex(ctx.get(), chain == kChainEcb ? a.ecb : a.cbc, nullptr, key.data(), iv.data()),
            1);
        // OpenSSL pads only for the padded chain, matching the kPadPkcs5 passed to EncipherData.
        // With padding off, the length skip above keeps EVP_EncryptFinal_ex on whole blocks.
        EVP_CIPHER_CTX_set_padding(ctx.get(), chain == kChainCbcPadded ? 1 : 0);
        // n + 8 leaves room for padding: 61 bytes grow to 64, and 16 bytes gain a whole block to
        // 24.
        Bytes expected(n + 8);
        int l1 = 0, l2 = 0;
        ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), expected.data(), &l1, plain.data(), static_cast<int>(n)), 1);
        ASSERT_EQ(EVP_EncryptFinal_ex(ctx.get(), expected.data() + l1, &l2), 1);
        expected.resize(static_cast<std::size_t>(l1 + l2));

        Bytes cipher(n + 8);
        int32_t len = static_cast<int32_t>(n);
        const std::uint8_t dummy = 0;
        // Even for zero bytes a non-null pointer is passed, because a null input gives
        // kCipherMissing. With n = 0 the padded chain still emits one 8-byte padding block.
        const std::uint8_t* in = n ? plain.data() : &dummy;
        ASSERT_EQ(EncipherData(key.data(), &len, in, cipher.data(), a.keyMode, chain, kPadPkcs5, iv.data()),
                  kCipherOk);
        cipher.resize(static_cast<std::size_t>(len));
        EXPECT_EQ(cipher, expected) << "n=" << n << " chain=" << int(chain) << " mode=" << int(a.keyMode);

        // The spare byte keeps back.data() valid when the cipher is empty. len still holds the
        // cipher length from EncipherData and comes back as the plain length.
        Bytes back(cipher.size() + 1);
        ASSERT_EQ(DecipherData(key.data(), &len, back.data(), cipher.size() ? cipher.data() : &dummy,
                               a.keyMode, chain, iv.data()),
                  kCipherOk);
        back.resize(static_cast<std::size_t>(len));
        EXPECT_EQ(back, plain);
      }
    }
  }
}

// Under two-key padded CBC, 16 whole bytes gain a third block. The test rebuilds that block by
// enciphering the padding block alone, with the second cipher block as its IV.
TEST(Des, PaddingStylesAndLengths) {
  const Bytes key = FromHex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes iv(8, 0x11);
  const Bytes data = RandomBytes(16);
  for (std::uint8_t style : {kPadPkcs5, kPadZeroFill}) {
    Bytes cipher(24);
    int32_t len = 16;
    ASSERT_EQ(
        EncipherData(key.data(), &len, data.data(), cipher.data(), 1, kChainCbcPadded, style, iv.data()), 0);
    EXPECT_EQ(len, 24);
    // The last block is the padding block chained to the second block.
    Bytes pad(8, style == kPadPkcs5 ? 8 : 0);
    // The last byte is 8 for both styles. kPadPkcs5 fills the block with 8s, and kPadZeroFill puts
    // seven zeros before the 8.
    pad[7] = 8;
    std::uint8_t last[8];
    int32_t one = 8;
    // This matches cipher bytes 16 to 23 only if EncipherData chains each block from the previous
    // cipher block.
    ASSERT_EQ(EncipherData(key.data(), &one, pad.data(), last, 1, kChainCbc, 0, cipher.data() + 8), 0);
    EXPECT_EQ(Bytes(last, last + 8), Bytes(cipher.begin() + 16, cipher.end())) << int(style);
  }

  // 5 bytes -> 8 bytes -> 5 bytes.
  Bytes cipher(8), back(8);
  int32_t len = 5;
  // Padding style 1 rounds the 5 bytes up to one block, and DecipherData strips it back to 5.
  ASSERT_EQ(EncipherData(key.data(), &len, data.data(), cipher.data(), 1, kChainCbcPadded, 1, iv.data()), 0);
  EXPECT_EQ(len, 8);
  ASSERT_EQ(DecipherData(key.data(), &len, back.data(), cipher.data(), 1, kChainCbcPadded, iv.data()), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 5), Bytes(data.begin(), data.begin() + 5));
}

TEST(Des, ErrorCodes) {
  const Bytes key(16, 0x5A), iv(8, 0), data(16, 0x33);
  // out is seeded with 0xEE so a refused call can be seen to have left it unwritten.
  Bytes out(32, 0xEE);
  int32_t len = 12;
  // Partial blocks without padding: nothing written.
  for (std::uint8_t chain : {kChainEcb, kChainCbc}) {
    // A len of 12 is not whole blocks, so both unpadded chains refuse, even though padding style 1
    // is passed.
    EXPECT_EQ(EncipherData(key.data(), &len, data.data(), out.data(), 1, chain, 1, iv.data()),
              kCipherNotWholeBlocks);
    EXPECT_EQ(out[0], 0xEE);
  }
  // Missing pieces, unknown modes.
  len = 8;
  // A null length, a null input, and a null IV for chain 1 are each refused as missing.
  EXPECT_EQ(EncipherData(key.data(), nullptr, data.data(), out.data(), 1, 1, 1, iv.data()), kCipherMissing);
  EXPECT_EQ(EncipherData(key.data(), &len, nullptr, out.data(), 1, 1, 1, iv.data()), kCipherMissing);
  EXPECT_EQ(EncipherData(key.data(), &len, data.data(), out.data(), 1, 1, 1, nullptr), kCipherMissing);
  EXPECT_EQ(DecipherData(key.data(), &len, out.data(), data.data(), 1, 4, nullptr), kCipherMissing);
  // ECB (chain 0) needs no IV, so a null IV passes there.
  EXPECT_EQ(EncipherData(key.data(), &len, data.data(), out.data(), 1, 0, 1, nullptr), kCipherOk);
  // Chain 2 with an IV, and key mode 3 below, also give kCipherMissing.
  EXPECT_EQ(EncipherData(key.data(), &len, data.data(), out.data(), 1, 2, 1, iv.data()), kCipherMissing);
  EXPECT_EQ(EncipherData(key.data(), &len, data.data(), out.data(), 3, 0, 1, nullptr), kCipherMissing);

  // A plain text that ends in 9 is bad padding; the length stays.
  Bytes plain(8, 0);
  plain[7] = 9;
  Bytes cipher(8);
  len = 8;
  // The plain block ends in 9, more than a block can pad. It is enciphered without padding so that
  // padded decipherment meets it.
  ASSERT_EQ(EncipherData(key.data(), &len, plain.data(), cipher.data(), 1, kChainCbc, 0, iv.data()), 0);
  // DecipherData2Key still writes the deciphered block to out, as out[7] shows, while len keeps
  // its input value.
  EXPECT_EQ(DecipherData2Key(key.data(), &len, out.data(), cipher.data(), kChainCbcPadded, iv.data()),
            kCipherBadPadding);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(out[7], 9);
}

TEST(Des, PartialLastBlockReadsAndWritesOnlyTheLength) {
  const Bytes key(8, 0x42), iv(8, 0);
  Bytes cipher(16);
  const Bytes plain = RandomBytes(16);
  int32_t len = 16;
  // Key mode 0 uses the 8-byte key as single DES.
  ASSERT_EQ(EncipherData(key.data(), &len, plain.data(), cipher.data(), 0, kChainEcb, 0, nullptr), 0);
  // 12 bytes: the second block is deciphered with its last 4 bytes taken as zero.
  Bytes in(cipher.begin(), cipher.begin() + 12), out(12);
  len = 12;
  // Only 12 bytes are read and written. Because ECB blocks are independent, the first block
  // deciphers cleanly.
  ASSERT_EQ(DecipherData(key.data(), &len, out.data(), in.data(), 0, kChainEcb, nullptr), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Bytes(plain.begin(), plain.begin() + 8));
  Bytes block(cipher.begin() + 8, cipher.begin() + 12);
  // The expected tail comes from zero-extending the 4 cipher bytes to a block, deciphering it, and
  // keeping the first 4 bytes.
  block.resize(8, 0);
  std::uint8_t expect[8];
  DESDecryptBlock(key.data(), block.data(), expect);
  EXPECT_EQ(Bytes(out.begin() + 8, out.end()), Bytes(expect, expect + 4));
}

// Describes one RunDES call: flag, key length, the key and data as optional hex text, the expected
// code, and the expected result text, or null when result must stay untouched.
struct ServiceCase {
  int32_t flag;
  int32_t keyLen;
  Bstr key;
  Bstr data;
  int32_t rc;
  const char16_t* result;
};

// Flag 0 enciphers and flag 1 deciphers the known block, and lowercase key digits are accepted.
// keyLen 16 reads 32 digits, a 33rd digit is dropped, and 31 digits are too few. Flags 2 and -1,
// key lengths 12 and 32, a null key, 15 data digits and a non-hex key digit each give their listed
// code.
TEST(DesService, RunDesTable) {
  const WString k16 = u"0123456789ABCDEF0123456789ABCDEF";
  const ServiceCase cases[] = {
      {0, 8, u"133457799BBCDFF1", u"0123456789ABCDEF", 0, u"85E813540F0AB405"},
      {1, 8, u"133457799bbcdff1", u"85E813540F0AB405", 0, u"0123456789ABCDEF"},
      {0, 16, k16, u"4E6F772069732074", 0, u"3FA40E8A984D4815"},
      {0, 16, k16 + u"F", u"4E6F772069732074", 0, u"3FA40E8A984D4815"},  // 33 / 2 = 16
      {0, 16, k16.substr(0, 31), u"4E6F772069732074", 0x2002, nullptr},
      {2, 8, u"133457799BBCDFF1", u"0123456789ABCDEF", 0x2001, nullptr},
      {-1, 8, u"133457799BBCDFF1", u"0123456789ABCDEF", 0x2001, nullptr},
      {0, 12, u"133457799BBCDFF1", u"0123456789ABCDEF", 0x2001, nullptr},
      {0, 32, u"133457799BBCDFF1", u"0123456789ABCDEF", 0x2001, nullptr},
      {0, 8, std::nullopt, u"0123456789ABCDEF", 0x2003, nullptr},
      {0, 8, u"133457799BBCDFF1", u"0123456789ABCDE", 0x2002, nullptr},
      {0, 8, u"133457799BBCDFFG", u"0123456789ABCDEF", -1, nullptr},
  };
  for (const auto& c : cases) {
    // result starts as "before", so the failing cases show that RunDES leaves it as it was.
    WString result = u"before";
    EXPECT_EQ(RunDES(c.flag, c.keyLen, c.key, c.data, result), c.rc) << c.flag << " " << c.keyLen;
    EXPECT_EQ(result, c.result ? WString(c.result) : WString(u"before"));
  }
}

TEST(DesService, MacIsCbcOverEveryBlock) {
  // One block: E(data XOR ICV).
  WString result;
  // The arguments are key length, key, ICV, data length and data. Here the ICV is the known plain
  // block and the data is zero, so data XOR ICV is that block and the MAC is its known cipher.
  ASSERT_EQ(ComputeMAC(8, u"133457799BBCDFF1", u"0123456789ABCDEF", 8, u"0000000000000000", result), 0);
  EXPECT_EQ(result, u"85E813540F0AB405");

  // Several blocks under two-key 3DES equal the last CBC block.
  const Bytes key = RandomBytes(16), icv = RandomBytes(8), data = RandomBytes(64);
  Bytes cipher(64);
  int32_t len = 64;
  // The expected MAC is the last 8 bytes of a two-key CBC encipherment of all 64 bytes, with the
  // ICV as IV.
  ASSERT_EQ(EncipherData(key.data(), &len, data.data(), cipher.data(), 1, kChainCbc, 0, icv.data()), 0);
  ASSERT_EQ(ComputeMAC(16, Widen(BytesToHex(16, key.data())), Widen(BytesToHex(8, icv.data())), 64,
                       Widen(BytesToHex(64, data.data())), result),
            0);
  EXPECT_EQ(result, Widen(BytesToHex(8, cipher.data() + 56)));

  struct Bad {
    int32_t keyLen;
    Bstr icv;
    int32_t inLen;
    int32_t rc;
  };
  const WString block = u"0000000000000000";
  // Data lengths 1032, 12 and 0 and key length 7 are refused, and a two-digit ICV and a null ICV
  // give their own codes. In every case result must still read "kept".
  const Bad bad[] = {{8, block, 1032, 0x2001}, {8, block, 12, 0x2001},       {8, block, 0, 0x2001},
                     {8, u"00", 8, 0x2002},    {8, std::nullopt, 8, 0x2003}, {7, block, 8, 0x2001}};
  for (const auto& b : bad) {
    result = u"kept";
    // The data text has two hex digits per byte of inLen.
    WString data8(static_cast<std::size_t>(std::max(b.inLen, 0)) * 2, u'0');
    EXPECT_EQ(ComputeMAC(b.keyLen, u"133457799BBCDFF1", b.icv, b.inLen, data8, result), b.rc) << b.inLen;
    EXPECT_EQ(result, u"kept");
  }
}

}  // namespace
}  // namespace varnok64
