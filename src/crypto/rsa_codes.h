#pragma once
// Result codes of the RSA layer.

#include <cstdint>

namespace varnok64 {

inline constexpr int32_t kRsaOk = 0;
inline constexpr int32_t kRsaNoKey = 0x3000;          // no key data
inline constexpr int32_t kRsaAllocation = 0x300E;     // allocation failure while reading the key
inline constexpr int32_t kRsaNotInteger = 0x3013;     // a key element is not a well-formed INTEGER
inline constexpr int32_t kRsaComponentSize = 123;     // a component is empty or too long for the modulus
inline constexpr int32_t kRsaEqualPrimes = 23;        // p equals q
inline constexpr int32_t kRsaModulusTooShort = 5;     // fewer than 19 modulus bytes for an 8-byte message
inline constexpr int32_t kRsaPaddingTooShort = -4;    // signature padding string shorter than 8 bytes
inline constexpr int32_t kRsaBadBlock = -9;           // not a well-formed type-2 block
inline constexpr int32_t kRsaSignatureIsBlock = -10;  // a signature equal to its own padded block

}  // namespace varnok64
