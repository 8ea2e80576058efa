// FileTransfer end to end: a scripted customer picks a file, the control
// enciphers it with a session key the bank side issued, and the bank side
// deciphers what the control handed to the page.

#include "crypto/file_transfer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <memory>

#include "control/dispatch.h"
#include "control/varnok64_ctrl.h"
#include "crypto/encoding.h"
#include "crypto_test_support.h"
#include "support/scripted_customer.h"

namespace varnok64 {
namespace {

using testing_support::KeyMaterialFixture;
using testing_support::Keys;
using testing_support::W;

// The bank's decipherment: CBC with PKCS #5 padding and a zero IV; an 8-byte
// key is single DES (three equal keys).
std::optional<Bytes> BankDecipher(const SecureBytes& key, const Bytes& cipher) {
  // An 8-byte key is repeated to 24 bytes, so EDE3 with three equal keys acts as single DES. 16
  // bytes select two-key EDE, and any other length uses EDE3.
  Bytes k(key.begin(), key.end());
  if (k.size() == 8)
    k.insert(k.end(), {k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[0], k[1], k[2], k[3], k[4], k[5],
                       k[6], k[7]});
  const EVP_CIPHER* alg = k.size() == 16 ? EVP_des_ede_cbc() : EVP_des_ede3_cbc();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  const std::uint8_t iv[8] = {};
  // plain has 8 spare bytes. A padding check that fails in EVP_DecryptFinal_ex makes the function
  // return nullopt, which never equals the expected bytes.
  Bytes plain(cipher.size() + 8);
  int l1 = 0, l2 = 0;
  if (EVP_DecryptInit_ex(ctx.get(), alg, nullptr, k.data(), iv) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plain.data(), &l1, cipher.data(), static_cast<int>(cipher.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + l1, &l2) != 1) {
    return std::nullopt;
  }
  plain.resize(static_cast<std::size_t>(l1 + l2));
  return plain;
}

// The returned count is ignored; the decoded bytes are judged through BankDecipher.
Bytes FromBase64(const WString& text) {
  Bytes out;
  Base64Decode(text.size(), text.data(), out);
  return out;
}

// Little-endian UTF-16 bytes, low byte first, which is the form the enciphered file name is
// compared in.
Bytes Utf16Le(const WString& text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

class FileTransferTest : public ::testing::Test {
 protected:
  // keys_ is declared first, so the key-material file and VARNOK64_KEY_MATERIAL exist before the
  // later members are built.
  KeyMaterialFixture keys_;
  bank::BankSide bank_{Keys().server, Keys().client};
  testing::VirtualClock clock_;
  testing::ScriptedCustomer customer_{clock_};
  CVarnok64Ctrl ctrl_;

  // Each test starts with customer_ attached; tests that need another customer attach their own.
  void SetUp() override { ctrl_.SetCustomerUi(&customer_); }

  // Writes the file into the fixture's private directory and returns its full path.
  std::string WriteFile(const std::string& name, const Bytes& content) {
    const std::string path = keys_.dir().File(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return path;
  }
  // Has the bank side issue a session key of length bytes. The message's key hash and enciphered
  // key are what FileTransfer takes as hex text.
  bank::BankSide::SessionKeyMessage Key(std::size_t length) {
    auto key = bank_.IssueSessionKey(length);
    EXPECT_TRUE(key);
    return *key;
  }
  // Sets the fields the transfer may write to known old values.
  void MarkFields() {
    // Seeds each output field with an old value, so a test can tell which fields a transfer
    // rewrote.
    ctrl_.m_nRespLength = 77;
    ctrl_.m_strRespData = u"old data";
    ctrl_.m_strClearFileName = u"old name";
    ctrl_.m_strEncFileName = u"old enc";
  }
};

TEST_F(FileTransferTest, BankDeciphersContentAndWholePath) {
  struct Case {
    std::size_t keyLength;
    std::size_t fileSize;
    std::size_t base64Chars;
  };
  // The Base64 sizes follow from the cipher: 8 bytes give 12 characters, 16 give 24, and 1008 give
  // 4 * 336 = 1344.
  const Case cases[] = {
      {16, 5, 12},       // 8 cipher bytes
      {8, 8, 24},        // a whole block gains a padding block: 16 bytes
      {24, 1000, 1344},  // 1008 cipher bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyLength);
    Bytes content(c.fileSize);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // The name holds non-ASCII characters and a space, so the path must survive widening and the
    // UTF-16 encipherment intact.
    customer_.fileToPick = WriteFile("報表 " + std::to_string(c.fileSize) + ".bin", content);
    const auto key = Key(c.keyLength);
    MarkFields();

    ASSERT_EQ(ctrl_.FileTransfer(W(key.keyHash), W(key.encryptedKey)), 0);
    // The reported length is the clear file size, not the cipher length.
    EXPECT_EQ(ctrl_.GetRespLength(), static_cast<int32_t>(c.fileSize));
    ASSERT_EQ(ctrl_.m_strRespData.size(), c.base64Chars);
    EXPECT_EQ(BankDecipher(bank_.sessionKey(), FromBase64(ctrl_.m_strRespData)), content);

    const WString path = ctrl_.GetClearFileName().value_or(u"");
    EXPECT_EQ(path, W(keys_.dir().path()) + u"/報表 " + W(std::to_string(c.fileSize)) + u".bin");
    // The enciphered name must decipher to the UTF-16LE bytes of the same full path that
    // GetClearFileName returns.
    EXPECT_EQ(BankDecipher(bank_.sessionKey(), FromBase64(ctrl_.GetEncFileName().value_or(u""))),
              Utf16Le(path));
    EXPECT_TRUE(customer_.Messages().empty());
  }
  // The wait cursor shows around the encipherment of the path only.
  EXPECT_EQ(customer_.CursorChanges(), (std::vector<bool>{true, false, true, false, true, false}));
}

// A cancelled pick returns kTransferCancelled and zeroes only m_nRespLength. The marks show that
// the other three fields are untouched.
TEST_F(FileTransferTest, CancelledPickLeavesEverythingButTheLength) {
  const auto key = Key(16);
  MarkFields();
  customer_.fileToPick.reset();
  EXPECT_EQ(ctrl_.FileTransfer(W(key.keyHash), W(key.encryptedKey)), kTransferCancelled);
  EXPECT_EQ(ctrl_.m_nRespLength, 0);
  EXPECT_EQ(ctrl_.m_strRespData, u"old data");
  EXPECT_EQ(ctrl_.m_strClearFileName, u"old name");
  EXPECT_EQ(ctrl_.m_strEncFileName, u"old enc");
}

// Empty and missing files end with length 0, the old response data and no message, while the clear
// and enciphered path are still set.
TEST_F(FileTransferTest, EmptyOrUnreadableFileStillSetsThePath) {
  const auto key = Key(16);
  struct Case {
    std::string path;
    std::vector<WString> messages;
  };
  const std::string dir = keys_.dir().path();
  const Case cases[] = {
      {WriteFile("empty", {}), {}},
      {keys_.dir().File("missing"), {}},
      {dir, {u"檔案" + W(dir) + u" 無法讀取"}},  // a directory opens but does not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh customer per case keeps MessageTexts limited to that case.
    testing::ScriptedCustomer customer(clock_);
    customer.fileToPick = c.path;
    ctrl_.SetCustomerUi(&customer);
    MarkFields();
    EXPECT_EQ(ctrl_.FileTransfer(W(key.keyHash), W(key.encryptedKey)), 0);
    EXPECT_EQ(ctrl_.m_nRespLength, 0);
    EXPECT_EQ(ctrl_.m_strRespData, u"old data");
    EXPECT_EQ(ctrl_.m_strClearFileName, W(c.path));
    EXPECT_EQ(BankDecipher(bank_.sessionKey(), FromBase64(ctrl_.m_strEncFileName)), Utf16Le(W(c.path)));
    EXPECT_EQ(customer.MessageTexts(), c.messages);
  }
}

// A failed encipherment leaves its field as it was and its code is the
// method's result, so the page never takes an older text for this file.
TEST_F(FileTransferTest, SessionTextFaultsKeepTheFieldsAndReturnTheirCode) {
  const auto good = Key(16);
  // A 32-byte session key is issued so that FileTransfer's refusal of it can be checked.
  const auto tooLong = Key(32);
  WString otherHash = W(good.keyHash);
  // Flipping the first digit keeps the hash valid hex but makes it differ from the key's real
  // hash.
  otherHash[0] = otherHash[0] == u'0' ? u'1' : u'0';
  struct Case {
    const char* what;
    Bstr hash;
    Bstr encKey;
    int32_t code;
  };
  const Case cases[] = {
      {"no hash", std::nullopt, W(good.encryptedKey), kTransferMissingArgument},
      {"no key", W(good.keyHash), std::nullopt, kTransferMissingArgument},
      {"key not hex", W(good.keyHash), u"ZZ" + W(good.encryptedKey).substr(2), kTransferConversion},
      {"hash not hex", u"G" + W(good.keyHash).substr(1), W(good.encryptedKey), kTransferConversion},
      {"key does not decipher", W(good.keyHash), WString(good.encryptedKey.size(), u'0'), kTransferKeyFailed},
      {"32-byte key", W(tooLong.keyHash), W(tooLong.encryptedKey), kTransferKeyFailed},
      {"other hash", otherHash, W(good.encryptedKey), kTransferHashMismatch},
  };
  customer_.fileToPick = WriteFile("data", Bytes{1, 2, 3, 4, 5});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MarkFields();
    EXPECT_EQ(ctrl_.FileTransfer(c.hash, c.encKey), c.code);
    // Every fault still sets length 5 and the clear name from the picked file, so the file is read
    // whatever the session text holds.
    EXPECT_EQ(ctrl_.m_nRespLength, 5);
    EXPECT_EQ(ctrl_.m_strRespData, u"old data");
    EXPECT_EQ(ctrl_.m_strClearFileName, W(*customer_.fileToPick));
    EXPECT_EQ(ctrl_.m_strEncFileName, u"old enc");
  }
}

TEST_F(FileTransferTest, ThroughDispatchAndWithoutCustomer) {
  const auto key = Key(16);
  customer_.fileToPick = WriteFile("dispatched", Bytes{9, 8, 7});
  const Value args[] = {W(key.keyHash), W(key.encryptedKey)};
  // Dispatch id 10 routes the two strings to FileTransfer, and its 0 comes back as an int32 Value.
  const DispatchResult r = Invoke(ctrl_, 10, args);
  ASSERT_EQ(r.error, DispatchError::None);
  EXPECT_EQ(r.value, Value(int32_t{0}));
  EXPECT_EQ(ctrl_.m_nRespLength, 3);

  // A control with no customer UI returns kNoCustomerUi, yet still zeroes m_nRespLength from 5.
  CVarnok64Ctrl bare;
  bare.m_nRespLength = 5;
  EXPECT_EQ(bare.FileTransfer(W(key.keyHash), W(key.encryptedKey)), CVarnok64Ctrl::kNoCustomerUi);
  EXPECT_EQ(bare.m_nRespLength, 0);
}

}  // namespace
}  // namespace varnok64
