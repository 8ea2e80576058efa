/*
 * Converts wide hex text into a wiping buffer through an intermediate Bytes, which is wiped after
 * the copy.
 */
#include "crypto/secure_hex.h"

#include "crypto/encoding.h"

namespace varnok64 {

bool HexToSecureBytes(WStringView text, std::size_t count, SecureBytes& out) {
  out.clear();
  if (count > text.size()) return false;
  Bytes bytes;
  bytes.reserve((count + 1) / 2);
  const bool ok = WideHexToBytes(count, text.data(), bytes) == 0;
  if (ok) out = SecureBytes(bytes.data(), bytes.size());
  SecureWipe(bytes.data(), bytes.size());
  return ok;
}

}  // namespace varnok64
