#pragma once
// The session ciphering and text protection that the confirmation dialog
// uses in mode 23, in the shape the dialog needs them.

#include <cstdint>

#include "base/types.h"

namespace varnok64 {

// Deciphers hexadecimal session-cipher text into clear text. 0 or the
// session helper's code; on failure the shared session work buffers are wiped.
int32_t TryFirmSessionDecipher(const WString& keyHash, const WString& encSessionKey, const WString& hexInput,
                               WString& clear);
// Enciphers the UTF-16 text (as it lies in memory) and gives the cipher bytes
// as upper-case hexadecimal. 0 or the session helper's code.
int32_t TryFirmSessionEncipher(const WString& keyHash, const WString& encSessionKey, const WString& text,
                               WString& hexOutput);
// The protected display form of a clear text at a display key offset.
int32_t TryFirmProtect(const WString& clear, int keyOffset, WString& protectedText);
// A random display key offset, 0..31.
int TryFirmKeyOffset();

}  // namespace varnok64
