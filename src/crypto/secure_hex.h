#pragma once
// Hex conversion straight into a wiping buffer, for keys and clear data.

#include <cstddef>

#include "base/secure_buffer.h"
#include "base/types.h"

namespace varnok64 {

// Converts the first count characters of text (count <= text.size()) into
// out, which is replaced. An odd count fills the high half of a last byte.
// False at a non-hex character (out is then empty).
bool HexToSecureBytes(WStringView text, std::size_t count, SecureBytes& out);

}  // namespace varnok64
