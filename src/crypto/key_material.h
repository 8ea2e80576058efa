#pragma once
// Key material kept outside the program: the protecting constant, the client
// private key, the server public key and the host allow list, each stored as
// a 4-byte big-endian length and two-key triple-DES CBC cipher text.

#include <cstdint>
#include <span>

namespace varnok64 {

constexpr std::size_t kHostAllowListSize = 512;

// Deciphers the host allow list (zero-terminated 8-bit entries ended by an
// empty entry) into buffer, which is zeroed first. Without key material, or
// when deciphering fails, the buffer stays zero (an empty list).
void DecipherHostAllowList(std::span<std::uint8_t, kHostAllowListSize> buffer);

}  // namespace varnok64
