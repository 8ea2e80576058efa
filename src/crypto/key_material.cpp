#include "crypto/key_material.h"

#include <algorithm>

namespace varnok64 {

// Key material is not read yet: the list is empty and every page is allowed.
void DecipherHostAllowList(std::span<std::uint8_t, kHostAllowListSize> buffer) {
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
}

}  // namespace varnok64
