#pragma once
// Protection of sensitive text: captions of the graphic keyboard, contents of
// protected fields and the data a dialog keeps while it is open. The display
// and storage tables the keys are taken from are drawn at random once per
// process and never leave it.

#include <cstdint>
#include <span>
#include <string>

#include "base/customer_ui.h"
#include "base/secure_buffer.h"
#include "base/types.h"

namespace varnok64 {

inline constexpr int32_t kProtectMaxOffset = 31;  // key offsets 0..31 into a table
inline constexpr int32_t kStorageTableCount = 4;
inline constexpr std::size_t kDataKeySize = 16;

// Enciphers length bytes under the display key at offset (CBC, PKCS #5) and
// writes the cipher text as Base64, one UTF-16 unit per character. length < 1
// leaves text untouched and returns 0; an offset outside 0..31 returns
// kCipherMissing.
int32_t ProtectText(int32_t length, const std::uint8_t* bytes, int32_t offset, WString& text);
// The inverse of ProtectText; empty when the text does not decipher.
SecureBytes RevealText(WStringView text, int32_t offset);

// Makes a random 16-byte data key and stores its encipherment under storage
// table `table` at `offset` in storedKey. 0, or kCipherMissing for a table or
// offset out of range.
int32_t CreateDataKey(std::uint8_t storedKey[kDataKeySize], int32_t offset, int32_t table);
int32_t RecoverDataKey(const std::uint8_t storedKey[kDataKeySize], SecureBytes& dataKey, int32_t offset,
                       int32_t table);
// CBC without padding with the data key and the storage IV; length must be
// whole blocks.
int32_t EncipherWithDataKey(int32_t length, std::uint8_t* out, const std::uint8_t* in,
                            const std::uint8_t storedKey[kDataKeySize], int32_t offset, int32_t table);
int32_t DecipherWithDataKey(int32_t length, std::uint8_t* out, const std::uint8_t* in,
                            const std::uint8_t storedKey[kDataKeySize], int32_t offset, int32_t table);
// The IV of the storage scheme (for dialogs that encipher with the data key).
std::span<const std::uint8_t, 8> StorageIV();

// A file path (UTF-8 bytes) as text; a malformed sequence shows as U+FFFD.
WString FromUtf8(const std::string& s);

// Reads a whole file into buffer (its size plus 64 zero bytes). 0 with
// length 0 and no buffer when the file is missing or empty; 1 after telling
// the customer that it cannot be opened, read or held.
int32_t ReadWholeFile(const std::string& path, std::size_t& length, SecureBytes& buffer, CustomerUi& ui);

}  // namespace varnok64
