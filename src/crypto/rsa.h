#pragma once
// RSA with PKCS #1 v1.5 blocks on the key material: the client private key
// deciphers and signs, the server public key enciphers. The DER reading and
// the block building and checking are ours; the exponentiation is OpenSSL's
// raw RSA on a key built from the components. Each operation loads the key
// material and wipes it before it returns.

#include <cstdint>
#include <span>

#include "base/secure_buffer.h"
#include "base/types.h"
#include "crypto/rsa_codes.h"

namespace varnok64 {

// Deciphers an inLength-byte type-2 block under the client private key; the
// message goes to out (replaced).
int32_t RSAPrivateDecrypt(std::size_t inLength, const std::uint8_t* in, SecureBytes& out);
// Enciphers 8 bytes under the server public key into out (k bytes, replaced).
int32_t RSAPublicEncrypt8(const std::uint8_t in[8], Bytes& out);
// Signs inLength bytes (a DigestInfo for SHA-1 signatures) with a type-1
// block under the client private key into out (k bytes, replaced).
int32_t RSAPrivateSign(std::size_t inLength, const std::uint8_t* in, Bytes& out);

// The same operations on a given DER key (the key material's forms).
int32_t RSAPrivateDecryptWith(std::span<const std::uint8_t> privateKeyDer, std::size_t inLength,
                              const std::uint8_t* in, SecureBytes& out);
int32_t RSAPublicEncrypt8With(std::span<const std::uint8_t> publicKeyDer, const std::uint8_t in[8],
                              Bytes& out);
int32_t RSAPrivateSignWith(std::span<const std::uint8_t> privateKeyDer, std::size_t inLength,
                           const std::uint8_t* in, Bytes& out);

// Reads the INTEGERs of a DER SEQUENCE (the outer header is skipped, each
// element must be an INTEGER in short or long form, all inside der). Returns
// kRsaOk, kRsaNoKey or kRsaNotInteger; values are views into der.
int32_t ReadDerIntegers(std::span<const std::uint8_t> der, std::size_t count,
                        std::span<std::span<const std::uint8_t>> values);

}  // namespace varnok64
