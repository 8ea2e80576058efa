/*
 * Implements PKCS #1 v1.5 RSA by reading key components out of DER, building an OpenSSL key from
 * them, and running OpenSSL's unpadded RSA on blocks that this code builds or checks itself. Each
 * operation goes through a loader (ReadDerIntegers, StripLeadingZeros, size checks, BuildKey),
 * then builds or receives a k-byte block, then calls RawRsa. LoadedKey carries the key together
 * with its modulus length k, and k fixes every block size. The entry points without With hold a
 * KeyMaterialUse while they fetch the stored DER and pass it to the With forms.
 */
#include "crypto/rsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "crypto/key_material.h"
#include "crypto/random.h"

namespace varnok64 {
namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Span = std::span<const std::uint8_t>;

// An empty or all-zero input gives an empty view, and the loaders reject an empty view as a
// component.
Span StripLeadingZeros(Span v) {
  std::size_t i = 0;
  while (i < v.size() && v[i] == 0) ++i;
  return v.subspan(i);
}

// A DER length in short form or long form with 1 to 4 length bytes.
bool ReadLength(Span der, std::size_t& pos, std::size_t& length) {
  if (pos >= der.size()) return false;
  const std::uint8_t first = der[pos++];
  if (first < 0x80) {
    length = first;
    return true;
  }
  // Long form: the low seven bits count the big-endian length bytes that follow, e.g. 0x82 0x01
  // 0x00 gives n = 2 and length 256.
  const std::size_t n = first & 0x7F;
  // A count of zero, more than four, or more than the bytes left is rejected, so the loop never
  // reads past der.
  if (n == 0 || n > 4 || der.size() - pos < n) return false;
  length = 0;
  for (std::size_t i = 0; i < n; ++i) length = (length << 8) | der[pos++];
  return true;
}

// BN_clear_free zeroes the number before freeing it, so copies of private components do not linger
// in memory.
struct BnDeleter {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;

// Builds an OpenSSL key from big-endian components: n, e, then (private) d,
// p, q, d mod (p - 1), d mod (q - 1), q^-1 mod p.
PkeyPtr BuildKey(std::span<const Span> components, bool isPrivate) {
  // Indexed by component position, so components must arrive in this order; only the first
  // components.size() names are used: two for a public key, eight for a private one.
  static constexpr const char* kNames[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                           OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                           OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  PkeyPtr result(nullptr, &EVP_PKEY_free);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(),
                                                                      &OSSL_PARAM_BLD_free);
  if (!bld) return result;
  // Each BIGNUM is kept alive here until the parameter block has been built from it.
  std::array<BnPtr, 8> numbers;
  for (std::size_t i = 0; i < components.size(); ++i) {
    // Private components are marked secure, so that the parameter block that
    // carries them is cleansed when it is freed.
    numbers[i].reset(i < 2 ? BN_new() : BN_secure_new());
    if (!numbers[i] || BN_bin2bn(components[i].data(), static_cast<int>(components[i].size()),
                                 numbers[i].get()) == nullptr) {
      return result;
    }
    if (OSSL_PARAM_BLD_push_BN(bld.get(), kNames[i], numbers[i].get()) != 1) return result;
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()),
                                                                 &OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return result;
  EVP_PKEY* key = nullptr;
  // A private key is built as a key pair, a public one as a public key only; on any failure result
  // stays null, which the loaders report as kRsaAllocation.
  if (EVP_PKEY_fromdata(ctx.get(), &key, isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) ==
      1) {
    result.reset(key);
  }
  return result;
}

// The raw RSA function on k-byte blocks: m^d mod n (private) or m^e mod n.
bool RawRsa(EVP_PKEY* key, bool isPrivate, const std::uint8_t* in, std::uint8_t* out, std::size_t k) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
  if (!ctx) return false;
  // With RSA_NO_PADDING, decrypt computes m^d mod n and encrypt computes m^e mod n, so signing
  // also takes the decrypt path; the input must be k bytes and the output must come back as
  // exactly k bytes.
  std::size_t outLength = k;
  if (isPrivate) {
    return EVP_PKEY_decrypt_init(ctx.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1 &&
           EVP_PKEY_decrypt(ctx.get(), out, &outLength, in, k) == 1 && outLength == k;
  }
  return EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1 &&
         EVP_PKEY_encrypt(ctx.get(), out, &outLength, in, k) == 1 && outLength == k;
}

struct LoadedKey {
  PkeyPtr key{nullptr, &EVP_PKEY_free};
  // Taken from the modulus after its leading zeros are stripped.
  std::size_t k = 0;  // modulus length in bytes
};

int32_t LoadPrivateKey(Span der, LoadedKey& loaded) {
  if (der.empty()) return kRsaNoKey;
  // Nine INTEGERs: a leading element that is skipped, then n, e, d, p, q and the three CRT values.
  std::array<Span, 9> v;
  if (const int32_t rc = ReadDerIntegers(der, v.size(), v); rc != kRsaOk) return rc;
  const Span n = StripLeadingZeros(v[1]);
  if (n.empty()) return kRsaComponentSize;
  // Bit length of n, e.g. 128 bytes with first byte 0xC3 gives 127 * 8 + 8 = 1024.
  const std::size_t bits = (n.size() - 1) * 8 + static_cast<std::size_t>(std::bit_width(n[0]));
  // Upper bound for any component, e.g. 1024 bits gives 2 * (1040 / 16) = 130 bytes.
  const std::size_t limit = 2 * ((bits + 16) / 16);
  std::array<Span, 8> components;
  for (std::size_t i = 0; i < components.size(); ++i) {
    components[i] = StripLeadingZeros(v[i + 1]);
    if (components[i].empty() || components[i].size() > limit) return kRsaComponentSize;
  }
  // components[3] and components[4] are p and q.
  if (std::ranges::equal(components[3], components[4])) return kRsaEqualPrimes;
  loaded.key = BuildKey(components, true);
  if (!loaded.key) return kRsaAllocation;
  loaded.k = n.size();
  return kRsaOk;
}

int32_t LoadPublicKey(Span der, LoadedKey& loaded) {
  if (der.empty()) return kRsaNoKey;
  std::array<Span, 2> v;
  if (const int32_t rc = ReadDerIntegers(der, v.size(), v); rc != kRsaOk) return rc;
  // n then e; unlike a private key, no size limit is applied.
  std::array<Span, 2> components = {StripLeadingZeros(v[0]), StripLeadingZeros(v[1])};
  if (components[0].empty() || components[1].empty()) return kRsaComponentSize;
  loaded.key = BuildKey(components, false);
  if (!loaded.key) return kRsaAllocation;
  loaded.k = components[0].size();
  return kRsaOk;
}

}  // namespace

int32_t ReadDerIntegers(Span der, std::size_t count, std::span<Span> values) {
  if (der.empty()) return kRsaNoKey;
  // pos starts at 1, which skips the outer tag byte without examining it; the SEQUENCE length is
  // parsed only to move pos onto the first element.
  std::size_t pos = 1;
  std::size_t outer = 0;
  if (!ReadLength(der, pos, outer)) return kRsaNotInteger;
  // Reads the smaller of count and values.size() elements; values past that are left untouched.
  for (std::size_t i = 0; i < count && i < values.size(); ++i) {
    if (pos >= der.size() || der[pos] != 0x02) return kRsaNotInteger;
    ++pos;
    std::size_t length = 0;
    // The element's content must fit inside der; the view is stored without copying.
    if (!ReadLength(der, pos, length) || der.size() - pos < length) return kRsaNotInteger;
    values[i] = der.subspan(pos, length);
    pos += length;
  }
  return kRsaOk;
}

int32_t RSAPrivateDecryptWith(Span privateKeyDer, std::size_t inLength, const std::uint8_t* in,
                              SecureBytes& out) {
  LoadedKey key;
  if (const int32_t rc = LoadPrivateKey(privateKeyDer, key); rc != kRsaOk) return rc;
  if (in == nullptr && inLength != 0) return kRsaBadBlock;
  // Leading zeros are dropped and the rest is right-aligned in a zero-filled k-byte block, e.g.
  // 127 significant bytes under k = 128 get one leading zero; more than k significant bytes is
  // rejected.
  const Span c = StripLeadingZeros(Span(in, inLength));
  if (c.size() > key.k) return kRsaBadBlock;
  Bytes block(key.k, 0);
  std::copy(c.begin(), c.end(), block.end() - static_cast<std::ptrdiff_t>(c.size()));
  SecureBytes m(key.k);
  if (!RawRsa(key.key.get(), true, block.data(), m.data(), key.k)) return kRsaBadBlock;
  if (key.k < 3 || m[0] != 0x00 || m[1] != 0x02) return kRsaBadBlock;
  // The message starts after the first zero byte that follows the 00 02 header; a block without
  // one is rejected.
  const auto separator = std::find(m.begin() + 2, m.end(), std::uint8_t{0});
  if (separator == m.end()) return kRsaBadBlock;
  const std::size_t start = static_cast<std::size_t>(separator - m.begin()) + 1;
  if (key.k - start + 3 > key.k) return kRsaBadBlock;
  out = SecureBytes(m.data() + start, key.k - start);
  return kRsaOk;
}

int32_t RSAPublicEncrypt8With(Span publicKeyDer, const std::uint8_t in[8], Bytes& out) {
  LoadedKey key;
  if (const int32_t rc = LoadPublicKey(publicKeyDer, key); rc != kRsaOk) return rc;
  // 19 = two header bytes, at least eight padding bytes, one zero separator and the eight message
  // bytes.
  if (key.k < 8 + 11) return kRsaModulusTooShort;
  SecureBytes block(key.k);
  block[1] = 0x02;
  // Example with k = 128: padEnd is 119, so indices 2 to 118 (117 bytes) are padding, filled with
  // 14 whole chunks and then 5 bytes.
  const std::size_t padEnd = key.k - 9;
  for (std::size_t pos = 2; pos < padEnd; pos += 8) {
    std::uint8_t random[8];
    // GenerateRandom8 never yields a zero byte, so no padding byte can be mistaken for the
    // separator.
    GenerateRandom8(random, kParityOdd);
    std::memcpy(block.data() + pos, random, std::min<std::size_t>(8, padEnd - pos));
  }
  block[padEnd] = 0x00;
  std::memcpy(block.data() + padEnd + 1, in, 8);
  Bytes c(key.k);
  if (!RawRsa(key.key.get(), false, block.data(), c.data(), key.k)) return kRsaBadBlock;
  out = std::move(c);
  return kRsaOk;
}

int32_t RSAPrivateSignWith(Span privateKeyDer, std::size_t inLength, const std::uint8_t* in, Bytes& out) {
  LoadedKey key;
  if (const int32_t rc = LoadPrivateKey(privateKeyDer, key); rc != kRsaOk) return rc;
  // 11 = the 00 01 header, at least eight 0xFF bytes and the 00 separator.
  if (key.k < inLength + 3 + 8) return kRsaPaddingTooShort;
  Bytes block(key.k, 0xFF);
  block[0] = 0x00;
  block[1] = 0x01;
  // Example with k = 128 and inLength = 35: the separator is at index 92 and the 0xFF bytes fill
  // indices 2 to 91.
  block[key.k - inLength - 1] = 0x00;
  if (inLength != 0) std::memcpy(block.data() + key.k - inLength, in, inLength);
  Bytes s(key.k);
  if (!RawRsa(key.key.get(), true, block.data(), s.data(), key.k)) return kRsaBadBlock;
  // A signature equal to its own input block is refused rather than returned.
  if (s == block) return kRsaSignatureIsBlock;
  out = std::move(s);
  return kRsaOk;
}

int32_t RSAPrivateDecrypt(std::size_t inLength, const std::uint8_t* in, SecureBytes& out) {
  // use is declared before the DER is fetched, so its scope spans the whole With call that reads
  // it.
  KeyMaterialUse use;
  return RSAPrivateDecryptWith(ClientPrivateKeyDer(), inLength, in, out);
}

int32_t RSAPublicEncrypt8(const std::uint8_t in[8], Bytes& out) {
  KeyMaterialUse use;
  return RSAPublicEncrypt8With(ServerPublicKeyDer(), in, out);
}

int32_t RSAPrivateSign(std::size_t inLength, const std::uint8_t* in, Bytes& out) {
  KeyMaterialUse use;
  return RSAPrivateSignWith(ClientPrivateKeyDer(), inLength, in, out);
}

}  // namespace varnok64
