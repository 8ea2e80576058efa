// A whole session exchange between the control and the bank side, then
// session ciphering both ways.

#include "crypto/session.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "control/dispatch.h"
#include "control/varnok64_ctrl.h"
#include "crypto/encoding.h"
#include "crypto_test_support.h"

namespace varnok64 {
namespace {

using testing_support::KeyMaterialFixture;
using testing_support::Keys;
using testing_support::W;

// Fixture that pairs the control with a simulated bank side built from the test server and client
// keys.
class Session : public ::testing::Test {
 protected:
  KeyMaterialFixture keys_;  // empty allow list: every page allowed
  bank::BankSide bank_{Keys().server, Keys().client};
  CVarnok64Ctrl ctrl_;

  // Runs the three round trips; returns the session-key message.
  bank::BankSide::SessionKeyMessage Establish(std::size_t keyLength) {
    const auto rn1 = bank_.MakeRN1();
    EXPECT_TRUE(rn1);
    // Lengths are byte counts, since each hex text holds two characters per byte.
    EXPECT_EQ(ctrl_.VerifyRN1andGenerateRN2(
                  static_cast<int32_t>(rn1->encryptedRN1.size() / 2), W(rn1->encryptedRN1),
                  static_cast<int32_t>(rn1->signature.size() / 2), W(rn1->signature)),
              0);
    const Bstr digest = ctrl_.GetSessionKeyHash();
    EXPECT_TRUE(digest);
    // The bank side gets the control's enciphered RN2, its enciphered hash and the session-key
    // digest as narrow strings, then issues the key.
    EXPECT_TRUE(bank_.AcceptRN2(LowBytes(ctrl_.m_strEncryptRN2), LowBytes(ctrl_.m_strEncryptHashRN2),
                                LowBytes(digest.value_or(u""))));
    const auto key = bank_.IssueSessionKey(keyLength);
    EXPECT_TRUE(key);
    return *key;
  }
};

TEST_F(Session, ExchangeThenDataBothWays) {
  // 8-, 16- and 24-byte session keys each go through a fresh exchange on the same control.
  for (std::size_t keyLength : {8u, 16u, 24u}) {
    const auto key = Establish(keyLength);
    EXPECT_EQ(ctrl_.VerifySessionKeyHash(W(key.encryptedKey), W(key.keyHash)), 0);

    // The control enciphers 16 bytes: 24 cipher bytes that OpenSSL deciphers.
    const std::string plainHex = "00112233445566778899AABBCCDDEEFF";
    ASSERT_EQ(ctrl_.DESEncipher(W(key.keyHash), W(key.encryptedKey), 16, W(plainHex)), 0);
    // 48 hex characters are 24 bytes: 16 plain bytes gain a full extra block of padding.
    ASSERT_EQ(ctrl_.m_strRespData.size(), 48u);
    const Bytes cipher = *bank::FromHex(LowBytes(ctrl_.m_strRespData));
    // An 8-byte key is repeated three times for three-key EDE; with all three keys equal this
    // gives the same result as single DES. 16 bytes use two-key EDE.
    const EVP_CIPHER* alg = keyLength == 8    ? EVP_des_ede3_cbc()
                            : keyLength == 16 ? EVP_des_ede_cbc()
                                              : EVP_des_ede3_cbc();
    Bytes k(bank_.sessionKey().begin(), bank_.sessionKey().end());
    if (keyLength == 8) {
      k.insert(k.end(), bank_.sessionKey().begin(), bank_.sessionKey().end());
      k.insert(k.end(), bank_.sessionKey().begin(), bank_.sessionKey().end());
    }
    // The control ciphers with an all-zero IV. EVP_DecryptFinal_ex also checks the PKCS#5 padding,
    // so success confirms that padding too.
    const std::uint8_t iv[8] = {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    ASSERT_EQ(EVP_DecryptInit_ex(ctx.get(), alg, nullptr, k.data(), iv), 1);
    Bytes plain(cipher.size());
    int l1 = 0, l2 = 0;
    ASSERT_EQ(EVP_DecryptUpdate(ctx.get(), plain.data(), &l1, cipher.data(), static_cast<int>(cipher.size())),
              1);
    ASSERT_EQ(EVP_DecryptFinal_ex(ctx.get(), plain.data() + l1, &l2), 1);
    plain.resize(static_cast<std::size_t>(l1 + l2));
    EXPECT_EQ(bank::ToHex(plain.data(), plain.size()), plainHex);

    // And back through the control.
    ASSERT_EQ(ctrl_.DESDecipher(W(key.keyHash), W(key.encryptedKey), 24, WString(ctrl_.m_strRespData)), 0);
    EXPECT_EQ(LowBytes(ctrl_.m_strRespData), plainHex);
  }
}

TEST_F(Session, ArgumentAndKeyFailures) {
  const auto rn1 = bank_.MakeRN1();
  ASSERT_TRUE(rn1);
  const WString enc = W(rn1->encryptedRN1), sig = W(rn1->signature);
  struct Case {
    int32_t rn1Len;
    Bstr rn1;
    int32_t sigLen;
    Bstr sigText;
    int32_t rc;
  };
  // Each case breaks one argument of an otherwise valid call: a missing RN1 text, a text shorter
  // than its stated length, a signature length of 127, or a non-hex tail.
  const Case cases[] = {
      {128, std::nullopt, 128, sig, 8195},
      {8, enc.substr(0, 15), 128, sig, 8450},
      {128, enc, 127, sig, 8451},
      {128, enc.substr(0, 254) + u"ZZ", 128, sig, 8452},
      {200, enc + WString(144, u'0'), 128, sig, 0},  // only the first 128 bytes are deciphered
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ctrl_.VerifyRN1andGenerateRN2(c.rn1Len, c.rn1, c.sigLen, c.sigText), c.rc) << c.rn1Len;
  }

  // An RN1 block of 16 bytes: 20741, and the digest is hidden.
  const std::uint8_t sixteen[16] = {1};
  const std::string wrong = *bank_.EncipherToClient(sixteen, 16);
  EXPECT_EQ(ctrl_.VerifyRN1andGenerateRN2(128, W(wrong), 128, sig), 20741);
  // This failure also clears the verified flag.
  EXPECT_EQ(ctrl_.m_nSessionVerified, 0);
  EXPECT_FALSE(ctrl_.GetSessionKeyHash());

  // Session-key checks of the data methods.
  const auto key = *bank_.IssueSessionKey(16);
  // Set so the last check can confirm that none of the failing calls below overwrites the response
  // text.
  ctrl_.m_strRespData = u"kept";
  // Length 1025 with a 2050-character text and length 4 with a 6-character text both give 8193.
  EXPECT_EQ(ctrl_.DESEncipher(W(key.keyHash), W(key.encryptedKey), 1025, WString(2050, u'0')), 8193);
  EXPECT_EQ(ctrl_.DESEncipher(W(key.keyHash), W(key.encryptedKey), 4, u"001122"), 8193);
  EXPECT_EQ(ctrl_.DESEncipher(W(key.keyHash), std::nullopt, 1, u"00"), 8195);
  const WString badHash = WString(40, u'0');
  // A hash of forty zeros matches no key. DESEncipher returns 20753, and VerifySessionKeyHash
  // returns -1, as it does for a hash cut to 20 characters.
  EXPECT_EQ(ctrl_.DESEncipher(badHash, W(key.encryptedKey), 1, u"00"), 20753);
  EXPECT_EQ(ctrl_.VerifySessionKeyHash(W(key.encryptedKey), badHash), -1);
  EXPECT_EQ(ctrl_.VerifySessionKeyHash(W(key.encryptedKey), W(key.keyHash).substr(0, 20)), -1);
  // A 32-byte key passes the hash check but is not accepted for ciphering.
  const auto longKey = *bank_.IssueSessionKey(32);
  EXPECT_EQ(ctrl_.DESEncipher(W(longKey.keyHash), W(longKey.encryptedKey), 1, u"00"), 20741);
  EXPECT_EQ(ctrl_.VerifySessionKeyHash(W(longKey.encryptedKey), W(longKey.keyHash)), 0);
  EXPECT_EQ(ctrl_.m_strRespData, u"kept");
}

TEST_F(Session, HelpersForTheDialogs) {
  // Issued without the exchange, since these helpers need only the hash and enciphered-key texts.
  const auto key = *bank_.IssueSessionKey(16);
  const Bstr hash = W(key.keyHash), enc = W(key.encryptedKey);

  // Encipher the bytes 41 00 42 00 (UTF-16 "AB") and 41 42: both decipher to "AB".
  for (int32_t form : {3, 0}) {
    int32_t length = 2;
    WString cipher;
    // Direction 0 enciphers. Form 3 reads each character as two UTF-16 bytes and form 0 as one
    // byte; either way the result is one 8-byte block, and length becomes 8.
    ASSERT_EQ(SessionCipherText(hash, enc, 0, form, length, u"AB", cipher), 0);
    EXPECT_EQ(length, 8);
    // The cipher holds one byte per character, so its low bytes become 16 hex characters for the
    // deciphering call.
    const WString cipherHex =
        Widen(bank::ToHex(reinterpret_cast<const std::uint8_t*>(LowBytes(cipher).data()), 8));
    WString plain;
    length = 16;
    // Direction 1 with form 1 takes hex input. The returned length is the plain byte count: 4 for
    // UTF-16 and 2 for one byte per character.
    ASSERT_EQ(SessionCipherText(hash, enc, 1, 1, length, cipherHex, plain), 0);
    EXPECT_EQ(plain, u"AB");
    EXPECT_EQ(length, form == 3 ? 4 : 2);
  }

  int32_t length = 2;
  WString out;
  // Each failure has its own code: no hash, a malformed enciphered key, a hash that does not
  // match, and non-hex input.
  EXPECT_EQ(SessionCipherText(std::nullopt, enc, 0, 0, length, u"AB", out), 0x1001003);
  EXPECT_EQ(SessionCipherText(hash, u"XY", 0, 0, length, u"AB", out), 0x2001006);
  EXPECT_EQ(SessionCipherText(u"00", enc, 0, 0, length, u"AB", out), 0x6001306);
  EXPECT_EQ(SessionCipherText(hash, enc, 0, 1, length, u"G1", out), 0x9001006);

  const std::uint8_t data[16] = {1, 2, 3}, iv[8] = {9};
  // 12 bytes are not a whole number of 8-byte blocks and are refused; 16 bytes give 16 characters
  // of output.
  EXPECT_EQ(SessionCipherBlocks(hash, enc, 12, data, iv, out), 0x9001006);
  ASSERT_EQ(SessionCipherBlocks(hash, enc, 16, data, iv, out), 0);
  EXPECT_EQ(out.size(), 16u);
}

}  // namespace
}  // namespace varnok64

namespace varnok64 {
namespace {

// Host site whose page address is always the one passed to the constructor.
class FixedSite : public HostSite {
 public:
  explicit FixedSite(WString address) : address_(std::move(address)) {}
  std::optional<WString> PageAddress() override { return address_; }

 private:
  WString address_;
};

// The methods are reachable by dispatch identifier, and the session start
// runs the host-page check first.
TEST(CryptoMethods, DispatchAndHostCheck) {
  for (int32_t dispid : {1, 5, 6, 7, 76, 77}) EXPECT_TRUE(HasHandler(dispid)) << dispid;
  CVarnok64Ctrl ctrl;
  // Arguments for dispatch identifier 76. The call returns 0 and leaves its result as hex in the
  // response text.
  const Value args[] = {Value{0}, Value{8}, Value{WString(u"133457799BBCDFF1")},
                        Value{WString(u"0123456789ABCDEF")}};
  const DispatchResult r = Invoke(ctrl, 76, args);
  ASSERT_EQ(r.error, DispatchError::None);
  EXPECT_EQ(r.value, Value{0});
  EXPECT_EQ(ctrl.m_strRespData, u"85E813540F0AB405");

  // From here on, the allow list holds one bank address.
  testing_support::KeyMaterialFixture keys({"https://atm.bank.example/"});
  FixedSite foreign(u"https://evil.example/atm");
  ctrl.SetHostSite(&foreign);
  ctrl.m_nSessionVerified = 1;
  // A page outside the allow list is refused with 0x1103 before any RN1 checking, so the verified
  // flag keeps its value of 1.
  EXPECT_EQ(ctrl.VerifyRN1andGenerateRN2(8, WString(16, u'0'), 8, WString(16, u'0')), 0x1103);
  EXPECT_EQ(ctrl.m_nSessionVerified, 1);
  // Host letters in another case and a longer path still pass the check. The call then fails on
  // the all-zero RN1 and clears the flag.
  FixedSite bankPage(u"https://ATM.bank.example/login");
  ctrl.SetHostSite(&bankPage);
  EXPECT_EQ(ctrl.VerifyRN1andGenerateRN2(8, WString(16, u'0'), 8, WString(16, u'0')), 20741);
  EXPECT_EQ(ctrl.m_nSessionVerified, 0);
}

}  // namespace
}  // namespace varnok64
