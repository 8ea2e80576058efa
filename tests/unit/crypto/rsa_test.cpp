/*
 * Checks the SHA-1, random-byte and RSA primitives, mostly against OpenSSL. Data enciphered or
 * signed on one side is deciphered or verified on the other with PKCS#1 v1.5 padding. OpenSslRaw
 * is the OpenSSL half of those exchanges. DerInteger and DerSequence assemble hand-made DER keys,
 * and the error tests break one component of such a key at a time. The keys come from the shared
 * test key set.
 */
#include "crypto/rsa.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <bit>

#include "crypto/random.h"
#include "crypto/sha1.h"
#include "crypto_test_support.h"

namespace varnok64 {
namespace {

using testing_support::Keys;

TEST(Sha1, DigestOfAbcAndIncrementalUpdates) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  std::uint8_t digest[kSha1Size];
  // The expected value is the standard SHA-1 digest of "abc".
  SHA1Digest(3, abc, digest);
  EXPECT_EQ(bank::ToHex(digest, kSha1Size), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  SHA1Context ctx;
  // Feeding the same bytes in pieces of 1 and 2 must give the same digest as the one-shot call.
  SHA1Update(ctx, abc, 1);
  SHA1Update(ctx, abc + 1, 2);
  std::uint8_t again[kSha1Size];
  SHA1Final(again, ctx);
  EXPECT_EQ(Bytes(digest, digest + kSha1Size), Bytes(again, again + kSha1Size));
}

TEST(Random, NoZeroBytesAndParityModes) {
  std::uint8_t first[8], second[8];
  GenerateRandom8(first, kParityNone);
  GenerateRandom8(second, kParityNone);
  EXPECT_NE(Bytes(first, first + 8), Bytes(second, second + 8));
  // For each mode, 200 keys of 16 bytes are drawn. No byte may be zero, and with odd or even
  // parity each byte's count of set bits must match the mode.
  for (int32_t mode : {kParityOdd, kParityEven, kParityNone}) {
    for (int round = 0; round < 200; ++round) {
      std::uint8_t out[16];
      GenerateRandomKey(1, mode, out);
      for (std::uint8_t b : out) {
        ASSERT_NE(b, 0);
        if (mode != kParityNone) {
          ASSERT_EQ(std::popcount(b) % 2, mode == kParityOdd ? 1 : 0);
        }
      }
    }
  }
  EXPECT_NE(GenerateRandomByte(), 0);
}

// Raw OpenSSL operations for building test blocks.
Bytes OpenSslRaw(const bank::PkeyPtr& key, bool encrypt, int padding, const Bytes& in) {
  // The context is released by its unique_ptr on every return path.
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), &EVP_PKEY_CTX_free);
  EXPECT_EQ(encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get()), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding), 1);
  // 512 bytes hold the output of any modulus up to 4096 bits; size is then cut down to what
  // OpenSSL wrote.
  Bytes out(512);
  std::size_t size = out.size();
  const int rc = encrypt ? EVP_PKEY_encrypt(ctx.get(), out.data(), &size, in.data(), in.size())
                         : EVP_PKEY_decrypt(ctx.get(), out.data(), &size, in.data(), in.size());
  // A failed operation returns an empty vector, so the caller's comparison fails instead of
  // reading garbage.
  if (rc != 1) return {};
  out.resize(size);
  return out;
}

TEST(Rsa, InteroperatesWithOpenSslPkcs1) {
  const SecureBytes priv = bank::PrivateKeyDer(Keys().client);
  const Bytes pub = bank::PublicKeyDer(Keys().client);

  // OpenSSL enciphers, we decipher.
  const Bytes message = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes cipher = OpenSslRaw(Keys().client, true, RSA_PKCS1_PADDING, message);
  SecureBytes plain;
  ASSERT_EQ(RSAPrivateDecryptWith(priv.span(), cipher.size(), cipher.data(), plain), kRsaOk);
  EXPECT_EQ(Bytes(plain.begin(), plain.end()), message);

  // We encipher, OpenSSL deciphers.
  Bytes ours;
  ASSERT_EQ(RSAPublicEncrypt8With(pub, message.data(), ours), kRsaOk);
  // 128 bytes because the test client key has a 1024-bit modulus.
  EXPECT_EQ(ours.size(), 128u);
  EXPECT_EQ(OpenSslRaw(Keys().client, false, RSA_PKCS1_PADDING, ours), message);

  // We sign a SHA-1 DigestInfo, OpenSSL verifies.
  std::uint8_t info[35];
  // A DigestInfo is the 15-byte SHA-1 prefix followed by the 20-byte digest, 35 bytes in all.
  std::copy(std::begin(kSha1DigestInfoPrefix), std::end(kSha1DigestInfoPrefix), info);
  SHA1Digest(message.size(), message.data(), info + 15);
  Bytes signature;
  ASSERT_EQ(RSAPrivateSignWith(priv.span(), sizeof info, info, signature), kRsaOk);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, Keys().client.get(), nullptr), &EVP_PKEY_CTX_free);
  ASSERT_EQ(EVP_PKEY_verify_init(ctx.get()), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
  // With the digest type set to SHA-1, OpenSSL rebuilds the DigestInfo from the bare digest.
  // Verifying only the 20 digest bytes therefore checks that our signature covered the full
  // 35-byte structure.
  ASSERT_EQ(EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()), 1);
  EXPECT_EQ(EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), info + 15, kSha1Size), 1);
}

// Encodes a DER INTEGER from the raw bytes as given, with no sign byte added. Lengths of 128 or
// more use the one-byte long form, e.g. 200 bytes become 02 81 C8 followed by the bytes.
Bytes DerInteger(const Bytes& value) {
  Bytes out;
  out.reserve(value.size() + 3);
  out.push_back(0x02);
  if (value.size() >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<std::uint8_t>(value.size()));
  for (std::uint8_t b : value) out.push_back(b);
  return out;
}

// Wraps the elements in a SEQUENCE that always uses the two-byte long length form, even for short
// content; 300 bytes of elements give 30 82 01 2C.
Bytes DerSequence(const std::vector<Bytes>& elements) {
  std::size_t size = 0;
  for (const auto& e : elements) size += e.size();
  Bytes out(4 + size);
  out[0] = 0x30;
  out[1] = 0x82;
  out[2] = static_cast<std::uint8_t>(size >> 8);
  out[3] = static_cast<std::uint8_t>(size);
  std::size_t pos = 4;
  for (const auto& e : elements) {
    std::copy(e.begin(), e.end(), out.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += e.size();
  }
  return out;
}

TEST(Rsa, KeyAndBlockErrorCodes) {
  const SecureBytes priv = bank::PrivateKeyDer(Keys().client);
  const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes out;
  SecureBytes plain;

  // No key, not an INTEGER, an element running past the end.
  EXPECT_EQ(RSAPublicEncrypt8With({}, eight, out), kRsaNoKey);
  // Element tag 0x04 is not INTEGER.
  EXPECT_EQ(RSAPublicEncrypt8With(Bytes{0x30, 0x03, 0x04, 0x01, 0x01}, eight, out), kRsaNotInteger);
  // An INTEGER claiming 5 bytes with only 1 left is refused with the same code.
  EXPECT_EQ(RSAPublicEncrypt8With(Bytes{0x30, 0x03, 0x02, 0x05, 0x01}, eight, out), kRsaNotInteger);
  // A 144-bit modulus is too short for 8 bytes.
  Bytes n18(18, 0xC5);
  // PKCS#1 encryption of 8 bytes needs at least 8 + 11 = 19 bytes of modulus, one more than these
  // 18.
  EXPECT_EQ(RSAPublicEncrypt8With(DerSequence({DerInteger(n18), DerInteger({1, 0, 1})}), eight, out),
            kRsaModulusTooShort);

  // Equal primes; a component longer than the modulus allows; an empty one.
  std::vector<Bytes> parts(9);
  std::array<std::span<const std::uint8_t>, 9> views;
  // The client key parses as nine INTEGERs. The cases below treat index 4 and 5 as the two primes,
  // index 3 as a component limited by the modulus size, and index 8 as one that may not be empty.
  ASSERT_EQ(ReadDerIntegers(priv.span(), 9, views), kRsaOk);
  for (std::size_t i = 0; i < 9; ++i) parts[i].assign(views[i].begin(), views[i].end());
  // Rebuilds the whole private key with one component replaced, keeping the others from the parsed
  // key.
  auto withPart = [&](std::size_t index, const Bytes& value) {
    auto copy = parts;
    copy[index] = value;
    std::vector<Bytes> ints;
    for (const auto& p : copy) ints.push_back(DerInteger(p));
    return DerSequence(ints);
  };
  const std::uint8_t block[1] = {0};
  EXPECT_EQ(RSAPrivateDecryptWith(withPart(5, parts[4]), 1, block, plain), kRsaEqualPrimes);
  EXPECT_EQ(RSAPrivateDecryptWith(withPart(3, Bytes(200, 0x7F)), 1, block, plain), kRsaComponentSize);
  EXPECT_EQ(RSAPrivateDecryptWith(withPart(8, Bytes{}), 1, block, plain), kRsaComponentSize);

  // A deciphered block of type 1 is refused.
  Bytes typeOne(128, 0xFF);
  // The block reads 00 01, then FF bytes, then a 00 separator at 120: signature formatting, not
  // the type-2 layout that decryption expects. It is enciphered raw, with no padding added.
  typeOne[0] = 0;
  typeOne[1] = 1;
  typeOne[120] = 0;
  const Bytes cipher = OpenSslRaw(Keys().client, true, RSA_NO_PADDING, typeOne);
  EXPECT_EQ(RSAPrivateDecryptWith(priv.span(), cipher.size(), cipher.data(), plain), kRsaBadBlock);

  // Signing input too long for 8 bytes of padding.
  Bytes big(118, 1);
  // With a 128-byte modulus, the 3 fixed bytes and at least 8 padding bytes leave 117 bytes for
  // data, so 118 fails and 117 succeeds.
  EXPECT_EQ(RSAPrivateSignWith(priv.span(), big.size(), big.data(), out), kRsaPaddingTooShort);
  big.resize(117);
  EXPECT_EQ(RSAPrivateSignWith(priv.span(), big.size(), big.data(), out), kRsaOk);
}

}  // namespace
}  // namespace varnok64
