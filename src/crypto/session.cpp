/*
 * Runs the client side of the session handshake and ciphers data under a session key that the
 * caller passes back, RSA-enciphered, on each call. StartSession deciphers the server's RN1, draws
 * RN2, enciphers and signs RN2, and hashes RN1 and RN2 together. The other entry points reach the
 * key through ObtainSessionKey (hex conversion, RSA decipherment with the client key, a length
 * check, a SHA-1 comparison with the supplied hash), either directly or through HelperKey. They
 * then run DES in CBC with a key mode chosen from the key length. Keys and plaintexts are held in
 * SecureBytes.
 */
#include "crypto/session.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "crypto/des.h"
#include "crypto/encoding.h"
#include "crypto/random.h"
#include "crypto/rsa.h"
#include "crypto/secure_hex.h"
#include "crypto/sha1.h"

namespace varnok64 {
namespace {

// Shared IV of SessionDataCipher and SessionCipherText; SessionCipherBlocks takes the caller's IV
// instead.
constexpr std::uint8_t kZeroIv[8] = {};
// Caps how many bytes of RN1 and of the signature are converted from hex.
constexpr std::int64_t kMaxRsaInput = 128;
// At most three 8-byte DES keys.
constexpr std::size_t kMaxDataCipherKey = 24;
// SessionDataCipher accepts at most this many data bytes, i.e. 2048 hex characters.
constexpr std::int64_t kMaxSessionData = 1024;

// An empty buffer still hands the cipher a valid (unread) input address.
const std::uint8_t* InputOf(const SecureBytes& bytes) {
  static const std::uint8_t kNothing[1] = {};
  return bytes.empty() ? kNothing : bytes.data();
}

WString Hex(std::span<const std::uint8_t> bytes) {
  WString text;
  BytesToWideHex(bytes.size(), bytes.data(), text);
  return text;
}

// Key mode 1 reads 16 key bytes: a shorter key is taken with zero bytes after
// it, never with whatever lies beyond it.
SecureBytes TwoKeyForm(const SecureBytes& key) {
  SecureBytes full(24);
  // At most 24 bytes are copied, so a longer key would be cut.
  std::memcpy(full.data(), key.data(), std::min(key.size(), full.size()));
  return full;
}

int32_t HelperKey(const Bstr& encSessionKey, const Bstr& sessionKeyHash, SecureBytes& key) {
  switch (ObtainSessionKey(*encSessionKey, &*sessionKeyHash, kMaxDataCipherKey, key)) {
    case SessionKeyStep::Ok:
      return kHelperOk;
    case SessionKeyStep::KeyConversion:
      return kHelperKeyConversion;
    case SessionKeyStep::KeyDecipher:
      return kHelperKeyDecipher;
    case SessionKeyStep::KeyLength:
      return kHelperKeyLength;
    case SessionKeyStep::HashConversion:
      return kHelperHashConversion;
    case SessionKeyStep::HashMismatch:
      return kHelperHashMismatch;
  }
  // Reached only by a value outside the listed steps.
  return kHelperKeyDecipher;
}

// converted tells a malformed hash text apart from a mismatch; only the first kSha1Size bytes of
// the hash are compared, and any extra bytes are ignored.
bool HashMatches(const SecureBytes& key, const WString& hashHex, bool& converted) {
  SecureBytes hash;
  converted = HexToSecureBytes(hashHex, hashHex.size(), hash);
  if (!converted) return false;
  std::uint8_t digest[kSha1Size];
  SHA1Digest(key.size(), key.data(), digest);
  // A hash shorter than a digest matches nothing.
  return hash.size() >= kSha1Size && CRYPTO_memcmp(hash.data(), digest, kSha1Size) == 0;
}

}  // namespace

SessionKeyStep ObtainSessionKey(WStringView encKeyHex, const WString* hashHex, std::size_t maxLength,
                                SecureBytes& key) {
  // Cleared first, so every failing step leaves key empty.
  key.clear();
  SecureBytes encrypted;
  if (!HexToSecureBytes(encKeyHex, encKeyHex.size(), encrypted)) return SessionKeyStep::KeyConversion;
  SecureBytes candidate;
  if (RSAPrivateDecrypt(encrypted.size(), encrypted.data(), candidate) != kRsaOk)
    return SessionKeyStep::KeyDecipher;
  // Example with maxLength 24: a 16-byte key passes, while 12 or 32 bytes give KeyLength.
  if (candidate.empty() || candidate.size() % 8 != 0 || candidate.size() > maxLength) {
    return SessionKeyStep::KeyLength;
  }
  if (hashHex != nullptr) {
    bool converted = false;
    if (!HashMatches(candidate, *hashHex, converted)) {
      return converted ? SessionKeyStep::HashMismatch : SessionKeyStep::HashConversion;
    }
  }
  key = std::move(candidate);
  return SessionKeyStep::Ok;
}

int32_t StartSession(int32_t RN1Len, const Bstr& pCpukEncryptedRN1, int32_t DsigLen, const Bstr& pSprkSignRN1,
                     int32_t& sessionVerified, WString& sessionKeyHash, WString& encryptRN2,
                     WString& encryptHashRN2) {
  if (!pCpukEncryptedRN1 || !pSprkSignRN1) return kSessionMissingArgument;
  // The doubling is done in 64 bits, so a large RN1Len such as 0x7FFFFFFF cannot overflow; a
  // negative length never equals a size.
  if (static_cast<std::int64_t>(pCpukEncryptedRN1->size()) != 2 * std::int64_t{RN1Len}) {
    return kSessionBadRN1Length;
  }
  if (static_cast<std::int64_t>(pSprkSignRN1->size()) != 2 * std::int64_t{DsigLen}) {
    return kSessionBadSignatureLength;
  }
  // Set only after the argument checks, so an early argument failure leaves the caller's value as
  // it was.
  sessionVerified = 0;

  // Example: with RN1Len 200 and 400 hex characters, only the first 256 characters are converted.
  const auto rn1Bytes = static_cast<std::size_t>(std::min<std::int64_t>(RN1Len, kMaxRsaInput));
  SecureBytes encryptedRN1;
  if (!HexToSecureBytes(*pCpukEncryptedRN1, rn1Bytes * 2, encryptedRN1)) return kSessionConversion;
  SecureBytes rn1;
  // RN1 must decipher to exactly eight bytes.
  if (RSAPrivateDecrypt(encryptedRN1.size(), encryptedRN1.data(), rn1) != kRsaOk || rn1.size() != 8) {
    return kSessionKeyFailed;
  }
  // The server's signature over RN1 is checked for its length and form only.
  const auto sigBytes = static_cast<std::size_t>(std::min<std::int64_t>(DsigLen, kMaxRsaInput));
  SecureBytes signature;
  if (!HexToSecureBytes(*pSprkSignRN1, sigBytes * 2, signature)) return kSessionConversion;

  SecureBytes rn2(8);
  // Eight non-zero odd-parity bytes, which RSAPublicEncrypt8 enciphers under the server key.
  GenerateRandom8(rn2.data(), kParityOdd);
  Bytes encrypted;
  if (RSAPublicEncrypt8(rn2.data(), encrypted) != kRsaOk) return kSessionRN2EncipherFailed;
  encryptRN2 = Hex(encrypted);

  // DigestInfo is the SHA-1 prefix followed by SHA-1 of RN2, signed with a type-1 block.
  std::uint8_t digestInfo[sizeof kSha1DigestInfoPrefix + kSha1Size];
  std::memcpy(digestInfo, kSha1DigestInfoPrefix, sizeof kSha1DigestInfoPrefix);
  SHA1Digest(rn2.size(), rn2.data(), digestInfo + sizeof kSha1DigestInfoPrefix);
  Bytes signed2;
  if (RSAPrivateSign(sizeof digestInfo, digestInfo, signed2) != kRsaOk) return kSessionRN2SignFailed;
  encryptHashRN2 = Hex(signed2);

  // sessionKeyHash is SHA-1 of RN1 followed by RN2, so each side can derive it from both nonces.
  SecureBytes both(rn1.data(), rn1.size());
  both.append(rn2.data(), rn2.size());
  std::uint8_t digest[kSha1Size];
  SHA1Digest(both.size(), both.data(), digest);
  sessionKeyHash = Hex(digest);
  // Only a run that reaches this point reports the session as verified.
  sessionVerified = 1;
  return kSessionOk;
}

int32_t CheckSessionKeyHash(const Bstr& pCpukEncSessionKey, const Bstr& pSessionKeyHash) {
  if (!pCpukEncSessionKey || !pSessionKeyHash) return kSessionMissingArgument;
  SecureBytes encrypted;
  // Unlike ObtainSessionKey, no maximum key length is applied here.
  if (!HexToSecureBytes(*pCpukEncSessionKey, pCpukEncSessionKey->size(), encrypted))
    return kSessionConversion;
  SecureBytes key;
  // Here only whole byte pairs count, and any multiple of 8 is a length.
  if (RSAPrivateDecrypt(pCpukEncSessionKey->size() / 2, encrypted.data(), key) != kRsaOk || key.empty() ||
      key.size() % 8 != 0) {
    return kSessionKeyFailed;
  }
  bool converted = false;
  const bool matches = HashMatches(key, *pSessionKeyHash, converted);
  // A malformed hash text reports a conversion error, not a mismatch.
  if (!converted) return kSessionConversion;
  return matches ? kSessionOk : kSessionHashCheckFailed;
}

int32_t SessionDataCipher(bool encipher, const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey,
                          int32_t DataLen, const Bstr& pData, WString& result) {
  if (!pSessionKeyHash || !pCpukEncSessionKey || !pData) return kSessionMissingArgument;
  SecureBytes key;
  switch (ObtainSessionKey(*pCpukEncSessionKey, &*pSessionKeyHash, kMaxDataCipherKey, key)) {
    case SessionKeyStep::Ok:
      break;
    case SessionKeyStep::KeyConversion:
    case SessionKeyStep::HashConversion:
      return kSessionConversion;
    case SessionKeyStep::KeyDecipher:
    case SessionKeyStep::KeyLength:
      return kSessionKeyFailed;
    case SessionKeyStep::HashMismatch:
      return kSessionHashMismatch;
  }
  const auto count = static_cast<std::int64_t>(pData->size());
  // Example: DataLen 16 needs exactly 32 hex characters; more than 2048 characters is refused
  // whatever DataLen says.
  if (count != 2 * std::int64_t{DataLen} || count > 2 * kMaxSessionData) return kSessionBadDataLength;
  SecureBytes data;
  if (!HexToSecureBytes(*pData, pData->size(), data)) return kSessionConversion;

  // Key length in 8-byte units minus one: 8 bytes give 0, 16 give 1, 24 give 2.
  const auto keyMode = static_cast<std::uint8_t>((key.size() - 1) / 8);
  // Eight spare bytes leave room for the padding block that encipherment adds.
  SecureBytes out(data.size() + 8);
  // length goes in as the data length and comes back as the result length.
  int32_t length = DataLen;
  const int32_t rc = encipher ? EncipherData(key.data(), &length, InputOf(data), out.data(), keyMode,
                                             kChainCbcPadded, kPadPkcs5, kZeroIv)
                              : DecipherData(key.data(), &length, out.data(), InputOf(data), keyMode,
                                             kChainCbcPadded, kZeroIv);
  if (rc != kCipherOk) return kSessionCipherFailed;
  BytesToWideHex(static_cast<std::size_t>(length), out.data(), result);
  return kSessionOk;
}

int32_t SessionCipherText(const Bstr& sessionKeyHash, const Bstr& encSessionKey, int32_t direction,
                          int32_t inputForm, int32_t& length, const Bstr& input, WString& output) {
  if (!encSessionKey || !sessionKeyHash || !input) return kHelperMissingArgument;
  SecureBytes key;
  if (const int32_t rc = HelperKey(encSessionKey, sessionKeyHash, key); rc != kHelperOk) return rc;
  // length must lie within the input text, and direction must be 0 or 1.
  if (length < 0 || static_cast<std::size_t>(length) > input->size() || (direction != 0 && direction != 1)) {
    return kHelperInputConversion;
  }
  const WStringView text(input->data(), static_cast<std::size_t>(length));
  SecureBytes bytes;
  switch (inputForm) {
    case 0: {
      // Form 0 turns each character into one byte.
      std::string low = LowBytes(text);
      bytes = SecureBytes(reinterpret_cast<const std::uint8_t*>(low.data()), low.size());
      SecureWipe(low.data(), low.size());
      break;
    }
    case 1:
      if (!HexToSecureBytes(text, text.size(), bytes)) return kHelperInputConversion;
      break;
    case 2: {
      Bytes decoded;
      const std::size_t n = Base64Decode(text.size(), text.data(), decoded);
      // A zero decoded length counts as failure unless the text itself was empty.
      const bool ok = n != 0 || text.empty();
      bytes = SecureBytes(decoded.data(), decoded.size());
      SecureWipe(decoded.data(), decoded.size());
      if (!ok) return kHelperInputConversion;
      break;
    }
    case 3:
      // Form 3 splits each UTF-16 unit into its low byte, then its high byte.
      bytes = SecureBytes(text.size() * 2);
      for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
      }
      break;
    default:
      return kHelperInputConversion;
  }

  // Both directions use the two-key form of the session key.
  const SecureBytes twoKey = TwoKeyForm(key);
  SecureBytes out(bytes.size() + 8);
  int32_t n = static_cast<int32_t>(bytes.size());
  if (direction == 0) {
    if (EncipherData(twoKey.data(), &n, InputOf(bytes), out.data(), kKeyModeTwoKey, kChainCbcPadded,
                     kPadPkcs5, kZeroIv) != kCipherOk) {
      return kHelperCipherFailed;
    }
    // Each cipher byte becomes one char16_t of output.
    output.assign(out.begin(), out.begin() + n);
    length = n;
    return kHelperOk;
  }
  if (DecipherData2Key(twoKey.data(), &n, out.data(), InputOf(bytes), kChainCbcPadded, kZeroIv) !=
      kCipherOk) {
    return kHelperCipherFailed;
  }
  const auto plain = static_cast<std::size_t>(n);
  // UTF-16 text when some pair (ASCII digit, letter or space; zero byte) occurs.
  bool wide = false;
  // Scans the byte pairs until one has an ASCII digit, letter or space followed by a zero byte,
  // e.g. 'A', 0x00.
  for (std::size_t i = 0; i + 1 < plain && !wide; i += 2) {
    const std::uint8_t c = out[i];
    wide = out[i + 1] == 0 &&
           ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ');
  }
  output.clear();
  if (wide) {
    for (std::size_t i = 0; i + 1 < plain; i += 2) {
      // Pairs are joined little-endian; an odd final byte is dropped.
      output.push_back(static_cast<char16_t>(out[i] | (out[i + 1] << 8)));
    }
  } else {
    // Not UTF-16: each plain byte becomes one char16_t.
    output.assign(out.begin(), out.begin() + n);
  }
  length = n;
  return kHelperOk;
}

int32_t SessionCipherBlocks(const Bstr& sessionKeyHash, const Bstr& encSessionKey, int32_t length,
                            const std::uint8_t* data, const std::uint8_t iv[8], WString& output) {
  if (!sessionKeyHash || !encSessionKey || data == nullptr || iv == nullptr) return kHelperMissingArgument;
  SecureBytes key;
  if (const int32_t rc = HelperKey(encSessionKey, sessionKeyHash, key); rc != kHelperOk) return rc;
  // Only whole 8-byte blocks are accepted; zero length returns an empty output with no cipher
  // call.
  if (length < 0 || length % 8 != 0) return kHelperInputConversion;
  output.clear();
  if (length == 0) return kHelperOk;
  const SecureBytes twoKey = TwoKeyForm(key);
  SecureBytes out(static_cast<std::size_t>(length));
  int32_t n = length;
  if (EncipherData(twoKey.data(), &n, data, out.data(), kKeyModeTwoKey, kChainCbc, kPadPkcs5, iv) !=
      kCipherOk) {
    return kHelperCipherFailed;
  }
  // The output takes all length bytes of out, one char16_t each.
  output.assign(out.begin(), out.end());
  return kHelperOk;
}

}  // namespace varnok64
