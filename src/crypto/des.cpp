/*
 * Runs DES and triple DES on OpenSSL's DES-EDE3 ciphers by widening every key to 24 bytes, and
 * builds the DES and MAC services on top of them. EncipherData and DecipherData validate pointers
 * and modes through UsableCall, then pass whole blocks to a BlockRun. A BlockRun keeps one OpenSSL
 * context for the whole call, so CBC chaining carries across its Update calls. The padded mode and
 * a partial last block are handled in a stack block around that run, which is wiped before
 * returning. RunDES and ComputeMAC check lengths, decode hex into SecureBytes, call the block
 * functions in ECB or unpadded CBC, and write upper-case hex.
 */
#include "crypto/des.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "base/secure_buffer.h"
#include "crypto/encoding.h"
#include "crypto/secure_hex.h"

namespace varnok64 {
namespace {

constexpr std::size_t kBlock = 8;

// The DES block is OpenSSL's: every key mode runs as DES-EDE3 with the key
// expanded to K1 K2 K3 (single DES: three equal keys).
const EVP_CIPHER* Algorithm(bool cbc) {
  // The two algorithms are fetched once, on first use, as function-local statics. If a fetch
  // fails, the pointer stays null and every BlockRun built on it reports failure.
  static const std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> ecb(
      EVP_CIPHER_fetch(nullptr, "DES-EDE3-ECB", nullptr), &EVP_CIPHER_free);
  static const std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cbcAlg(
      EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr), &EVP_CIPHER_free);
  return cbc ? cbcAlg.get() : ecb.get();
}

// Example: a 16-byte key K1 K2 becomes K1 K2 K1, turning EDE3 into E(K1) D(K2) E(K1). A single key
// becomes K K K, where E(K) D(K) cancel out to plain DES. An unknown mode returns false.
bool ExpandKey(const std::uint8_t* key, std::uint8_t keyMode, std::uint8_t out[24]) {
  switch (keyMode) {
    case kKeyModeSingle:
      std::memcpy(out, key, 8);
      std::memcpy(out + 8, key, 8);
      std::memcpy(out + 16, key, 8);
      return true;
    case kKeyModeTwoKey:
      std::memcpy(out, key, 16);
      std::memcpy(out + 16, key, 8);
      return true;
    case kKeyModeThreeKey:
      std::memcpy(out, key, 24);
      return true;
    default:
      return false;
  }
}

// One run of the cipher over consecutive whole blocks; the context keeps the
// key schedule and the chaining value from one Update to the next.
class BlockRun {
 public:
  BlockRun(const std::uint8_t* key, std::uint8_t keyMode, bool cbc, bool encrypt, const std::uint8_t* iv) {
    SecureBytes full(24);
    const EVP_CIPHER* alg = Algorithm(cbc);
    // ctx_ is built before this body runs. A failed allocation, a missing algorithm or an unknown
    // key mode leaves ok_ false, and every later Update then fails.
    if (ctx_ == nullptr || alg == nullptr || !ExpandKey(key, keyMode, full.data())) return;
    if (EVP_CipherInit_ex2(ctx_.get(), alg, full.data(), cbc ? iv : nullptr, encrypt ? 1 : 0, nullptr) != 1) {
      return;
    }
    // Callers do their own padding. With OpenSSL's padding left on, a deciphering Update would
    // hold back the last block for a Final that is never called, and the written == n check would
    // fail.
    EVP_CIPHER_CTX_set_padding(ctx_.get(), 0);
    ok_ = true;
  }

  bool ok() const { return ok_; }

  // n is a multiple of 8 (at most INT32_MAX).
  bool Update(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    if (!ok_) return false;
    // An empty run succeeds without calling OpenSSL, as for the whole-block part of a 5-byte
    // input.
    if (n == 0) return true;
    int written = 0;
    // A short write also counts as failure, and the failure sticks because ok_ stays false for all
    // later calls.
    ok_ = EVP_CipherUpdate(ctx_.get(), out, &written, in, static_cast<int>(n)) == 1 &&
          static_cast<std::size_t>(written) == n;
    return ok_;
  }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx_{EVP_CIPHER_CTX_new(),
                                                                       &EVP_CIPHER_CTX_free};
  bool ok_ = false;
};

// Only 0, 1 and 4 are accepted, so chain modes 2 and 3 are rejected.
bool KnownChainMode(std::uint8_t chainMode) {
  return chainMode == kChainEcb || chainMode == kChainCbcPadded || chainMode == kChainCbc;
}

// What both directions need before a block is touched: every buffer, a
// length that is not negative, known modes and, when chaining, the IV.
bool UsableCall(const std::uint8_t* key, const int32_t* length, const std::uint8_t* input,
                const std::uint8_t* output, std::uint8_t keyMode, std::uint8_t chainMode,
                const std::uint8_t* iv) {
  // A negative length is refused here before it is cast to size_t. keyMode is unsigned, so only
  // values above 2 fail the next check.
  if (length == nullptr || input == nullptr || output == nullptr || key == nullptr || *length < 0)
    return false;
  if (!KnownChainMode(chainMode) || keyMode > kKeyModeThreeKey) return false;
  // ECB ignores the IV, so a null iv is allowed only in chain mode 0.
  return chainMode == kChainEcb || iv != nullptr;
}

// On any failure, the output block is zeroed instead of being left with unspecified contents.
void SingleBlock(const std::uint8_t key[8], const std::uint8_t in[8], std::uint8_t out[8], bool encrypt) {
  BlockRun run(key, kKeyModeSingle, false, encrypt, nullptr);
  if (!run.Update(in, out, kBlock)) std::memset(out, 0, kBlock);
}

}  // namespace

void DESEncryptBlock(const std::uint8_t key[8], const std::uint8_t in[8], std::uint8_t out[8]) {
  SingleBlock(key, in, out, true);
}

void DESDecryptBlock(const std::uint8_t key[8], const std::uint8_t in[8], std::uint8_t out[8]) {
  SingleBlock(key, in, out, false);
}

// Example in chain mode 1 with length 13: rest is 5, whole is 8 and pad is 3. The block last holds
// the 5 remaining bytes followed by 3 3 3 (PKCS #5) or 0 0 3 (zero fill), 16 bytes are written and
// *length becomes 16. With length 16 a whole extra block of padding is added.
int32_t EncipherData(const std::uint8_t* key, int32_t* length, const std::uint8_t* input,
                     std::uint8_t* output, std::uint8_t keyMode, std::uint8_t chainMode,
                     std::uint8_t padStyle, const std::uint8_t* iv) {
  if (!UsableCall(key, length, input, output, keyMode, chainMode, iv)) return kCipherMissing;
  const std::size_t n = static_cast<std::size_t>(*length);
  const std::size_t rest = n % kBlock;
  const std::size_t whole = n - rest;
  // Modes 0 and 4 refuse a partial block and leave *length unchanged.
  if (chainMode != kChainCbcPadded && rest != 0) return kCipherNotWholeBlocks;
  // The padded length is written back into an int32_t. A length of INT32_MAX gives a whole part of
  // 2147483640, which plus 8 would overflow, so it is refused.
  if (chainMode == kChainCbcPadded && whole + kBlock > static_cast<std::size_t>(INT32_MAX)) {
    return kCipherNotWholeBlocks;
  }

  // Modes 1 and 4 both run CBC; they differ only in the padding handled here.
  BlockRun run(key, keyMode, chainMode != kChainEcb, true, iv);
  std::uint8_t last[kBlock];
  if (chainMode == kChainCbcPadded) {
    // Taken before the whole blocks are written: input and output may overlap.
    const std::uint8_t pad = static_cast<std::uint8_t>(kBlock - rest);
    std::memcpy(last, input + whole, rest);
    std::memset(last + rest, padStyle == kPadPkcs5 ? pad : 0, kBlock - rest);
    last[kBlock - 1] = pad;
  }
  // In modes 0 and 4, *length is not rewritten because the output is exactly as long as the input.
  bool ok = run.Update(input, output, whole);
  if (ok && chainMode == kChainCbcPadded) {
    ok = run.Update(last, output + whole, kBlock);
    *length = static_cast<int32_t>(whole + kBlock);
  }
  SecureWipe(last, sizeof last);
  return ok ? kCipherOk : kCipherMissing;
}

// Example in chain mode 0 with length 13: 8 bytes are deciphered directly, then the 5 leftover
// bytes plus 3 zero bytes are deciphered as one block. Only 5 bytes of that block are written, and
// *length stays 13.
int32_t DecipherData(const std::uint8_t* key, int32_t* length, std::uint8_t* output,
                     const std::uint8_t* input, std::uint8_t keyMode, std::uint8_t chainMode,
                     const std::uint8_t* iv) {
  if (!UsableCall(key, length, input, output, keyMode, chainMode, iv)) return kCipherMissing;
  const std::size_t n = static_cast<std::size_t>(*length);
  const std::size_t rest = n % kBlock;
  const std::size_t whole = n - rest;
  // A padded cipher text holds at least one block that carries the count.
  if (chainMode == kChainCbcPadded && n == 0) return kCipherBadPadding;

  BlockRun run(key, keyMode, chainMode != kChainEcb, false, iv);
  // A failed run, including the constructor failing, is reported as kCipherMissing before any
  // padding is looked at.
  if (!run.Update(input, output, whole)) return kCipherMissing;
  std::uint8_t lastPlain[kBlock];
  if (rest != 0) {
    // The missing bytes of a partial last block count as zero; only the
    // stated length is written.
    std::uint8_t lastCipher[kBlock] = {};
    std::memcpy(lastCipher, input + whole, rest);
    const bool ok = run.Update(lastCipher, lastPlain, kBlock);
    if (ok) std::memcpy(output + whole, lastPlain, rest);
    if (!ok) {
      SecureWipe(lastPlain, sizeof lastPlain);
      return kCipherMissing;
    }
  } else if (n != 0) {
    // When only whole blocks are present, the last plain block is read back from output, so the
    // pad count is taken from bytes just written. With n equal to 0, which is allowed outside mode
    // 1, nothing is read.
    std::memcpy(lastPlain, output + whole - kBlock, kBlock);
  }
  int32_t rc = kCipherOk;
  // Only the final byte is checked, so PKCS #5 and zero-fill padding are both stripped. For
  // example, 16 bytes ending in 3 leave *length at 13, a count of 0 leaves 16, and a count of 9
  // gives kCipherBadPadding with *length unchanged.
  if (chainMode == kChainCbcPadded) {
    const std::uint8_t pad = lastPlain[kBlock - 1];
    if (pad > kBlock) {
      rc = kCipherBadPadding;
    } else {
      *length -= pad;
      // A count larger than the text, such as length 5 with count 8, would give -3; the length is
      // held at 0 instead.
      if (*length < 0) *length = 0;
    }
  }
  SecureWipe(lastPlain, sizeof lastPlain);
  return rc;
}

// The key must point to 16 bytes, which ExpandKey turns into K1 K2 K1.
int32_t DecipherData2Key(const std::uint8_t* key, int32_t* length, std::uint8_t* output,
                         const std::uint8_t* input, std::uint8_t chainMode, const std::uint8_t* iv) {
  return DecipherData(key, length, output, input, kKeyModeTwoKey, chainMode, iv);
}

namespace {

// Accepts exactly 8, 16 and 24.
bool ValidKeyLength(int32_t keyLen) { return keyLen >= 8 && keyLen <= 24 && keyLen % 8 == 0; }

}  // namespace

int32_t RunDES(int32_t opFlag, int32_t keyLen, const Bstr& keyHex, const Bstr& dataHex, WString& resultText) {
  // The unsigned cast turns any negative flag into a huge value, so only 0 and 1 pass.
  if (static_cast<std::uint32_t>(opFlag) > 1) return kDesMacBadArgument;
  if (!ValidKeyLength(keyLen)) return kDesMacBadArgument;
  if (!keyHex || !dataHex) return kDesMacMissingArgument;
  // The key is compared through integer division of its hex length; the data must be exactly 16
  // hex characters, one block.
  if (keyHex->size() / 2 != static_cast<std::size_t>(keyLen) || dataHex->size() != 16)
    return kDesMacWrongLength;

  SecureBytes keyBytes;
  SecureBytes block;
  // Text that does not convert is reported as kDesMacFailed (-1), not kDesMacWrongLength.
  if (!HexToSecureBytes(*keyHex, static_cast<std::size_t>(keyLen) * 2, keyBytes) ||
      !HexToSecureBytes(*dataHex, 16, block)) {
    return kDesMacFailed;
  }
  // The hex key fills 8, 16 or 24 of these 24 bytes, and ExpandKey reads only as many as keyMode
  // names.
  SecureBytes key(24);
  std::memcpy(key.data(), keyBytes.data(), keyBytes.size());
  // 8 maps to 0, 16 to 1 and 24 to 2, matching kKeyModeSingle through kKeyModeThreeKey.
  const auto keyMode = static_cast<std::uint8_t>(keyLen / 8 - 1);
  SecureBytes result(kBlock);
  int32_t len = static_cast<int32_t>(kBlock);
  const int32_t rc =
      opFlag == 0
          ? EncipherData(key.data(), &len, block.data(), result.data(), keyMode, kChainEcb, 0, nullptr)
          : DecipherData(key.data(), &len, result.data(), block.data(), keyMode, kChainEcb, nullptr);
  // resultText is written only after a successful run, so a failure keeps its previous contents.
  if (rc != kCipherOk) return kDesMacFailed;
  BytesToWideHex(kBlock, result.data(), resultText);
  return kDesMacOk;
}

// Example: with keyLen 16, dataLen 16, 32 key hex characters, 32 data hex characters and a
// 16-character ICV, two blocks are chained under CBC and the second cipher block is returned.
int32_t ComputeMAC(int32_t keyLen, const Bstr& keyHex, const Bstr& icvHex, int32_t dataLen,
                   const Bstr& dataHex, WString& resultText) {
  if (!ValidKeyLength(keyLen)) return kDesMacBadArgument;
  if (!keyHex || !icvHex || !dataHex) return kDesMacMissingArgument;
  if (keyHex->size() / 2 != static_cast<std::size_t>(keyLen) || icvHex->size() != 16)
    return kDesMacWrongLength;
  // This check comes after the key and ICV checks, so a bad key length is reported before a bad
  // data length.
  if (dataLen < 8 || dataLen > 1024 || dataLen % 8 != 0) return kDesMacBadArgument;
  if (dataHex->size() / 2 != static_cast<std::size_t>(dataLen)) return kDesMacWrongLength;

  SecureBytes key;
  SecureBytes data;
  SecureBytes icv;
  if (!HexToSecureBytes(*keyHex, static_cast<std::size_t>(keyLen) * 2, key) ||
      !HexToSecureBytes(*dataHex, static_cast<std::size_t>(dataLen) * 2, data) ||
      !HexToSecureBytes(*icvHex, 16, icv)) {
    return kDesMacFailed;
  }
  // Every block under the full transformation; the MAC is the last one.
  SecureBytes cipher(data.size());
  int32_t len = dataLen;
  const auto keyMode = static_cast<std::uint8_t>(keyLen / 8 - 1);
  // Chain mode 4 adds no padding; the checks above guarantee whole blocks, and padStyle has no
  // effect in this mode.
  if (EncipherData(key.data(), &len, data.data(), cipher.data(), keyMode, kChainCbc, 0, icv.data()) !=
      kCipherOk) {
    return kDesMacFailed;
  }
  // The final 8 cipher bytes become 16 hex characters; for a 16-byte input these are bytes 8 to
  // 15.
  BytesToWideHex(kBlock, cipher.data() + cipher.size() - kBlock, resultText);
  return kDesMacOk;
}

}  // namespace varnok64
