/*
 * Wraps the session cipher and text protection for the confirmation dialog. Decipher turns
 * hexadecimal input into clear text, encipher turns text into hexadecimal, protect encodes clear
 * text at a display key offset, and the last function draws that offset. Both cipher calls pass
 * the same key hash and encrypted session key to SessionCipherText and differ only in the
 * direction and input-kind flags.
 */
#include "card/try_firm_crypto.h"

#include "base/secure_buffer.h"
#include "crypto/encoding.h"
#include "crypto/protect.h"
#include "crypto/random.h"
#include "crypto/session.h"

namespace varnok64 {
namespace {

constexpr int32_t kDecipher = 1;
constexpr int32_t kEncipher = 0;
constexpr int32_t kHexInput = 1;
constexpr int32_t kUtf16Input = 3;

// Overwrites the characters' storage, two bytes per character; the string keeps its length.
void Wipe(WString& text) { SecureWipe(text.data(), text.size() * sizeof(char16_t)); }

}  // namespace

int32_t TryFirmSessionDecipher(const WString& keyHash, const WString& encSessionKey, const WString& hexInput,
                               WString& clear) {
  auto length = static_cast<int32_t>(hexInput.size());
  WString output;
  int32_t rc = SessionCipherText(keyHash, encSessionKey, kDecipher, kHexInput, length, hexInput, output);
  if (rc != 0) {
    Wipe(output);
    return rc;
  }
  // The old clear text is wiped before it is replaced, and the local copy afterwards, so only
  // clear holds the result.
  Wipe(clear);
  clear = output;
  Wipe(output);
  return 0;
}

int32_t TryFirmSessionEncipher(const WString& keyHash, const WString& encSessionKey, const WString& text,
                               WString& hexOutput) {
  auto length = static_cast<int32_t>(text.size());
  WString cipher;
  int32_t rc = SessionCipherText(keyHash, encSessionKey, kEncipher, kUtf16Input, length, text, cipher);
  if (rc != 0) return rc;
  Bytes bytes(cipher.size());
  // Only the low byte of each cipher character is kept, so 0x00AB becomes byte AB.
  for (std::size_t i = 0; i < cipher.size(); ++i) bytes[i] = static_cast<std::uint8_t>(cipher[i] & 0xFF);
  return BytesToWideHex(bytes.size(), bytes.data(), hexOutput);
}

int32_t TryFirmProtect(const WString& clear, int keyOffset, WString& protectedText) {
  SecureBytes bytes(clear.size() * 2);
  for (std::size_t i = 0; i < clear.size(); ++i) {
    // Each character becomes two bytes, low byte first: 'A' (0x0041) gives 41 00.
    bytes[2 * i] = static_cast<std::uint8_t>(clear[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(clear[i] >> 8);
  }
  return ProtectText(static_cast<int32_t>(bytes.size()), bytes.data(), keyOffset, protectedText);
}

int TryFirmKeyOffset() { return GenerateRandomByte() % 32; }

}  // namespace varnok64
