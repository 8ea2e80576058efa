/*
 * Implements the bank server's half of a three-step RN1/RN2/session-key exchange on OpenSSL EVP
 * RSA with PKCS #1 v1.5 padding, plus helpers that make RSA keys, their DER forms and client
 * key-material files. BankSide carries state between the steps: MakeRN1 stores RN1, AcceptRN2
 * rejects everything until an 8-byte RN1 exists, then uses it to check SHA-1(RN1 || RN2) and
 * stores RN2, and IssueSessionKey remembers the key it sends. Everything sent to the client is
 * enciphered under the client public key and carried as hex text.
 */
#include "bank_side.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "crypto/encoding.h"
#include "crypto/key_material.h"
#include "crypto/sha1.h"

namespace varnok64::bank {
namespace {

using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// A new context is made on each call; it is null on failure, and each caller checks for that.
CtxPtr Context(const PkeyPtr& key) {
  return CtxPtr(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), &EVP_PKEY_CTX_free);
}

// EVP_PKEY_encrypt is called twice. The first call, with null output, only reports the buffer
// size; the second writes the ciphertext, and the buffer is then trimmed to the real length. Any
// failing step gives nullopt.
std::optional<Bytes> Encipher(const PkeyPtr& key, const std::uint8_t* data, std::size_t length) {
  CtxPtr ctx = Context(key);
  std::size_t size = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &size, data, length) != 1) {
    return std::nullopt;
  }
  Bytes out(size);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &size, data, length) != 1) return std::nullopt;
  out.resize(size);
  return out;
}

// With sign set, this prepares a signature with the given key; otherwise it prepares a
// verification. The digest type is SHA-1, so callers must pass a 20-byte SHA-1 digest, not the
// message itself. On failure the result is a null context.
CtxPtr SignatureContext(const PkeyPtr& key, bool sign) {
  CtxPtr ctx = Context(key);
  if (!ctx || (sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) != 1) {
    return CtxPtr(nullptr, &EVP_PKEY_CTX_free);
  }
  return ctx;
}

}  // namespace

// Only adapts the argument order of BytesToHex.
std::string ToHex(const std::uint8_t* data, std::size_t length) { return BytesToHex(length, data); }

std::optional<Bytes> FromHex(const std::string& hex) {
  Bytes out;
  // Any non-zero result from HexToBytes turns into nullopt.
  if (HexToBytes(hex.size(), hex.data(), out) != 0) return std::nullopt;
  return out;
}

PkeyPtr GenerateRsaKey(unsigned bits) { return PkeyPtr(EVP_RSA_gen(bits), &EVP_PKEY_free); }

// i2d allocates the DER buffer. Its bytes are copied into SecureBytes, then cleared before freeing
// so the private key does not remain in freed memory. Failure gives an empty result.
SecureBytes PrivateKeyDer(const PkeyPtr& key) {
  unsigned char* der = nullptr;
  const int n = i2d_PrivateKey(key.get(), &der);
  if (n <= 0) return {};
  SecureBytes out(der, static_cast<std::size_t>(n));
  OPENSSL_clear_free(der, static_cast<std::size_t>(n));
  return out;
}

Bytes PublicKeyDer(const PkeyPtr& key) {
  unsigned char* der = nullptr;
  const int n = i2d_PublicKey(key.get(), &der);
  if (n <= 0) return {};
  Bytes out(der, der + n);
  // The public key is not secret, so a plain free is used here.
  OPENSSL_free(der);
  return out;
}

bool WriteClientKeyMaterial(const std::string& path, const PkeyPtr& clientKey, const PkeyPtr& serverKey,
                            const std::vector<std::string>& allowList, std::string& error) {
  KeyMaterialContents contents;
  // The protecting constant is random for each file written; if no random bytes are available,
  // this fails with an error text before anything is saved.
  if (RAND_bytes(contents.constant.data(), static_cast<int>(contents.constant.size())) != 1) {
    error = "no random bytes";
    return false;
  }
  contents.clientPrivateKey = PrivateKeyDer(clientKey);
  contents.serverPublicKey = PublicKeyDer(serverKey);
  contents.allowList = allowList;
  return SaveKeyMaterial(path, contents, error);
}

BankSide::BankSide(PkeyPtr serverKey, PkeyPtr clientPublic)
    : serverKey_(std::move(serverKey)), clientPublic_(std::move(clientPublic)) {}

std::optional<std::string> BankSide::EncipherToClient(const std::uint8_t* data, std::size_t length) const {
  const auto cipher = Encipher(clientPublic_, data, length);
  if (!cipher) return std::nullopt;
  return ToHex(cipher->data(), cipher->size());
}

std::optional<BankSide::Rn1Message> BankSide::MakeRN1() {
  // RN1 is replaced on every call, so after a new MakeRN1 only the newest RN1 can satisfy
  // AcceptRN2.
  rn1_ = SecureBytes(8);
  if (RAND_bytes(rn1_.data(), 8) != 1) return std::nullopt;
  Rn1Message message;
  const auto encrypted = EncipherToClient(rn1_.data(), rn1_.size());
  std::uint8_t digest[kSha1Size];
  // The signature covers SHA-1(RN1), because the signature context expects a digest.
  SHA1Digest(rn1_.size(), rn1_.data(), digest);
  CtxPtr ctx = SignatureContext(serverKey_, true);
  std::size_t size = 0;
  // A failed encipherment is only checked here, together with the signing size query; any failure
  // gives nullopt.
  if (!encrypted || !ctx || EVP_PKEY_sign(ctx.get(), nullptr, &size, digest, sizeof digest) != 1)
    return std::nullopt;
  Bytes signature(size);
  if (EVP_PKEY_sign(ctx.get(), signature.data(), &size, digest, sizeof digest) != 1) return std::nullopt;
  message.encryptedRN1 = *encrypted;
  message.signature = ToHex(signature.data(), size);
  return message;
}

bool BankSide::AcceptRN2(const std::string& encryptedRN2, const std::string& signatureRN2,
                         const std::string& digest) {
  const auto cipher = FromHex(encryptedRN2);
  const auto signature = FromHex(signatureRN2);
  const auto sent = FromHex(digest);
  // Rejects every answer until MakeRN1 has set an 8-byte RN1.
  if (!cipher || !signature || !sent || rn1_.size() != 8) return false;

  CtxPtr ctx = Context(serverKey_);
  std::size_t size = 0;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &size, cipher->data(), cipher->size()) != 1) {
    return false;
  }
  SecureBytes plain(size);
  // The deciphered RN2 must be exactly 8 bytes.
  if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &size, cipher->data(), cipher->size()) != 1 || size != 8) {
    return false;
  }
  // RN2 is stored before its signature is checked, so rn2() holds it even when this method later
  // returns false.
  rn2_ = SecureBytes(plain.data(), 8);

  std::uint8_t rn2Digest[kSha1Size];
  SHA1Digest(rn2_.size(), rn2_.data(), rn2Digest);
  CtxPtr verify = SignatureContext(clientPublic_, false);
  if (!verify ||
      EVP_PKEY_verify(verify.get(), signature->data(), signature->size(), rn2Digest, sizeof rn2Digest) != 1) {
    return false;
  }
  // The expected digest is SHA-1 over the 16 bytes of RN1 followed by RN2.
  SecureBytes both(rn1_.data(), rn1_.size());
  both.append(rn2_.data(), rn2_.size());
  std::uint8_t expected[kSha1Size];
  SHA1Digest(both.size(), both.data(), expected);
  // The length check comes first, so a short digest never reaches the comparison. CRYPTO_memcmp
  // takes the same time whatever the contents.
  return sent->size() == kSha1Size && CRYPTO_memcmp(sent->data(), expected, kSha1Size) == 0;
}

std::optional<BankSide::SessionKeyMessage> BankSide::IssueSessionKey(std::size_t length) {
  SecureBytes key(length);
  // A length of 0 skips RAND_bytes, and the empty key is still enciphered and hashed.
  if (length != 0 && RAND_bytes(key.data(), static_cast<int>(length)) != 1) return std::nullopt;
  return IssueSessionKey(key);
}

std::optional<BankSide::SessionKeyMessage> BankSide::IssueSessionKey(const SecureBytes& key) {
  const auto encrypted = EncipherToClient(key.data(), key.size());
  if (!encrypted) return std::nullopt;
  // The session key is recorded only after encipherment has succeeded.
  sessionKey_ = key;
  std::uint8_t digest[kSha1Size];
  SHA1Digest(key.size(), key.data(), digest);
  // keyHash is the upper-case hex of SHA-1 over the plain key bytes.
  return SessionKeyMessage{*encrypted, ToHex(digest, sizeof digest)};
}

}  // namespace varnok64::bank
