/*
 * Converts between UTF-16 text and byte strings one unit per byte. LowBytes keeps the low 8 bits
 * of each unit, so 0x3042 becomes 0x42, and Widen zero-extends each byte.
 */
#include "base/types.h"

namespace varnok64 {

std::string LowBytes(WStringView text) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char>(static_cast<std::uint8_t>(text[i] & 0xFF));
  }
  return out;
}

WString Widen(std::string_view bytes) {
  WString out(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Going through uint8_t makes bytes above 0x7F widen to 0x80–0xFF instead of sign-extending.
    out[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]));
  }
  return out;
}

}  // namespace varnok64
