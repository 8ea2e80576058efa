#pragma once
// Random bytes for nonces, keys, padding, keyboard shuffles and painting
// jitter, drawn from the operating system's CSPRNG (OpenSSL RAND_bytes).
// No output byte is ever zero.

#include <cstdint>

namespace varnok64 {

inline constexpr int32_t kParityOdd = 0;   // every byte with an odd number of one bits (DES keys)
inline constexpr int32_t kParityEven = 1;  // every byte with an even number of one bits
inline constexpr int32_t kParityNone = 2;  // bytes as drawn (any other value too)

// Eight random non-zero bytes into out; returns 0.
int32_t GenerateRandom8(std::uint8_t out[8], int32_t parityMode);
// Eight bytes into out, and eight more (a 16-byte key) when twoBlocks is 1.
int32_t GenerateRandomKey(int32_t twoBlocks, int32_t parityMode, std::uint8_t* out);
// One random non-zero byte.
std::uint8_t GenerateRandomByte();

}  // namespace varnok64
