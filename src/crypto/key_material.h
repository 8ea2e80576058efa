#pragma once
// Key material kept outside the program: the protecting constant, the client
// private key, the server public key and the host allow list, each stored as
// a 4-byte big-endian length and two-key triple-DES CBC cipher text.
//
// The file (see KeyMaterialPath) starts with the 8 bytes "VNK64KM1", then
// holds four items, each a 4-byte big-endian length L and L bytes:
//   1. the protecting constant, 8 bytes as they are;
//   2. the client RSA private key (PKCS #1 RSAPrivateKey DER), enciphered;
//   3. the server RSA public key (PKCS #1 RSAPublicKey DER), enciphered;
//   4. the host allow list (zero-terminated 8-bit entries ended by an empty
//      entry), enciphered.
// Enciphered items are EncipherData in key mode 1, chain mode 1, PKCS #5
// padding, IV of eight zero bytes, under the 16-byte key built from the
// constant: the constant shifted right by one bit (a 64-bit big-endian
// number), then the constant rotated left by one bit.
//
// The file must be a regular file owned by root or by the user running the
// program and must not be writable by group or others; otherwise it counts as
// unusable, like a malformed one.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/secure_buffer.h"
#include "base/types.h"

namespace varnok64 {

constexpr std::size_t kHostAllowListSize = 512;
constexpr std::size_t kClientPrivateKeySize = 1280;
constexpr std::size_t kServerPublicKeySize = 256;
inline constexpr char kKeyMaterialMagic[8] = {'V', 'N', 'K', '6', '4', 'K', 'M', '1'};

// Deciphers the host allow list (zero-terminated 8-bit entries ended by an
// empty entry) into buffer, which is zeroed first. Without a key-material
// file the buffer stays zero (an empty list: every page is allowed). A file
// that is present but unusable (malformed, undecipherable, unsafe access
// rights) gives a list whose one entry matches no page address.
void DecipherHostAllowList(std::span<std::uint8_t, kHostAllowListSize> buffer);

// The file in use: $VARNOK64_KEY_MATERIAL when set (and only that); else the
// per-user $XDG_CONFIG_HOME/varnok64/keys.bin ($HOME/.config when
// XDG_CONFIG_HOME is unset) when it exists; else /etc/varnok64/keys.bin when
// it exists; else none.
std::optional<std::string> KeyMaterialPath();

// Deciphers both keys into their process-wide buffers (zeroed first); a key
// that cannot be had leaves its buffer empty. WipeKeyMaterial zero-fills them.
void LoadKeyMaterial();
void WipeKeyMaterial();
// The deciphered DER of each key; empty unless loaded.
std::span<const std::uint8_t> ClientPrivateKeyDer();
std::span<const std::uint8_t> ServerPublicKeyDer();

// Loads the key material for one operation and wipes it when it goes out of
// scope, on every path.
class KeyMaterialUse {
 public:
  KeyMaterialUse() { LoadKeyMaterial(); }
  ~KeyMaterialUse() { WipeKeyMaterial(); }
  KeyMaterialUse(const KeyMaterialUse&) = delete;
  KeyMaterialUse& operator=(const KeyMaterialUse&) = delete;
};

// ---- Writing and inspecting files (key tool, tests, demo bank) -----------

struct KeyMaterialContents {
  std::array<std::uint8_t, 8> constant{};
  SecureBytes clientPrivateKey;  // RSAPrivateKey DER
  Bytes serverPublicKey;         // RSAPublicKey DER
  std::vector<std::string> allowList;
};

enum class KeyMaterialStatus { Ok, Missing, Unsafe, Malformed };

// The 16-byte run-time key built from a constant.
SecureBytes ProtectingKey(std::span<const std::uint8_t, 8> constant);

// The file's bytes for these contents; nullopt when an item does not fit its
// buffer or an allow-list entry is empty or holds a zero byte.
std::optional<Bytes> EncodeKeyMaterial(const KeyMaterialContents& contents);
// Writes the file for these contents (mode 0600, through a temporary file
// renamed into place). False with a reason in error.
bool SaveKeyMaterial(const std::string& path, const KeyMaterialContents& contents, std::string& error);
// Reads and deciphers every item of a file (access rights are checked).
KeyMaterialStatus ReadKeyMaterial(const std::string& path, KeyMaterialContents& contents);

}  // namespace varnok64
