#include "crypto/random.h"

#include <openssl/rand.h>

#include <bit>
#include <cstdlib>

#include "base/secure_buffer.h"

namespace varnok64 {
namespace {

std::uint8_t WithParity(std::uint8_t b, int32_t parityMode) {
  const bool odd = std::popcount(b) % 2 == 1;
  if ((parityMode == kParityOdd && !odd) || (parityMode == kParityEven && odd)) b ^= 0x01;
  return b;
}

// A random generator that cannot deliver must not hand out predictable bytes.
void Draw(std::uint8_t* out, int n) {
  if (RAND_bytes(out, n) != 1) std::abort();
}

}  // namespace

int32_t GenerateRandom8(std::uint8_t out[8], int32_t parityMode) {
  std::uint8_t raw[8];
  Draw(raw, sizeof raw);
  for (int i = 0; i < 8; ++i) {
    std::uint8_t b = WithParity(raw[i], parityMode);
    // A byte that is (or, after the parity bit, becomes) zero is drawn again.
    while (b == 0) {
      Draw(&b, 1);
      b = WithParity(b, parityMode);
    }
    out[i] = b;
  }
  SecureWipe(raw, sizeof raw);
  return 0;
}

int32_t GenerateRandomKey(int32_t twoBlocks, int32_t parityMode, std::uint8_t* out) {
  GenerateRandom8(out, parityMode);
  if (twoBlocks == 1) GenerateRandom8(out + 8, parityMode);
  return 0;
}

std::uint8_t GenerateRandomByte() {
  std::uint8_t block[8];
  GenerateRandom8(block, kParityNone);
  const std::uint8_t b = block[2];
  SecureWipe(block, sizeof block);
  return b;
}

}  // namespace varnok64
