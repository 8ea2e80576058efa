/*
 * Finds, reads, deciphers and writes the key-material file. ReadRaw opens the file once, checks
 * that same descriptor and splits the bytes into the constant and three cipher items.
 * ProtectingKey turns the constant into the 16-byte key that DecipherItem and EncipherItem use.
 * LoadKeyMaterial fills the process-wide KeyBuffers that ClientPrivateKeyDer and
 * ServerPublicKeyDer expose until WipeKeyMaterial. DecipherHostAllowList reads the file anew on
 * each call. EncodeKeyMaterial, SaveKeyMaterial and ReadKeyMaterial write and inspect files in the
 * same layout.
 */
#include "crypto/key_material.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crypto/des.h"

namespace varnok64 {
namespace {

// The plain constant plus three enciphered items.
constexpr std::size_t kItemCount = 4;
// Bounds the allocation before anything is read.
constexpr std::size_t kMaxFileSize = 64 * 1024;
constexpr std::uint8_t kZeroIv[8] = {};
// No page address copy is longer than 128 characters, so this entry matches
// none: the list of an unusable file refuses every page.
constexpr std::size_t kRefuseAllEntryLength = 200;

// Fixed-capacity buffers; a length of 0 means that key is not available.
struct KeyBuffers {
  SecureBytes clientPrivate{kClientPrivateKeySize};
  std::size_t clientPrivateLength = 0;
  SecureBytes serverPublic{kServerPublicKeySize};
  std::size_t serverPublicLength = 0;
};

// Process-wide, like the control's other key buffers; used between one load
// and one wipe on the control's thread.
KeyBuffers& Buffers() {
  // Created on the first call and kept for the life of the process.
  static KeyBuffers buffers;
  return buffers;
}

// Bytes 00 00 01 00 give 256.
std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// 24 is written as 00 00 00 18.
void AppendBigEndian32(Bytes& out, std::size_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The raw items of a file, read through one descriptor whose owner and mode
// are checked.
struct RawFile {
  // Item 0 of the file; cipher[0..2] hold items 1 to 3.
  std::array<std::uint8_t, 8> constant{};
  std::array<Bytes, kItemCount - 1> cipher;
};

KeyMaterialStatus ReadRaw(const std::string& path, RawFile& raw) {
  // O_NOFOLLOW refuses a symbolic link as the last path part, so that open fails and counts as
  // Unsafe rather than Missing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? KeyMaterialStatus::Missing : KeyMaterialStatus::Unsafe;
  struct stat st {};
  Bytes data;
  KeyMaterialStatus status = KeyMaterialStatus::Ok;
  // The checks run on the open descriptor, so the file that is checked is the file that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
      (st.st_uid != 0 && st.st_uid != ::geteuid())) {
    status = KeyMaterialStatus::Unsafe;
  } else if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
    status = KeyMaterialStatus::Malformed;
  } else {
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // Retries on EINTR and stops at end of file or on an error; a short read, such as from a file
    // that shrank, makes the file Malformed.
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != data.size()) status = KeyMaterialStatus::Malformed;
  }
  ::close(fd);
  if (status != KeyMaterialStatus::Ok) return status;

  // Parsing starts after the 8-byte magic.
  std::size_t pos = sizeof kKeyMaterialMagic;
  if (data.size() < pos || !std::equal(data.begin(), data.begin() + pos, kKeyMaterialMagic)) {
    return KeyMaterialStatus::Malformed;
  }
  for (std::size_t item = 0; item < kItemCount; ++item) {
    // pos never passes data.size(), so the subtraction cannot wrap; each length is checked against
    // the bytes left before use.
    if (data.size() - pos < 4) return KeyMaterialStatus::Malformed;
    const std::size_t length = ReadBigEndian32(data.data() + pos);
    pos += 4;
    if (data.size() - pos < length) return KeyMaterialStatus::Malformed;
    if (item == 0) {
      // The constant must be exactly 8 bytes.
      if (length != raw.constant.size()) return KeyMaterialStatus::Malformed;
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), length, raw.constant.begin());
    } else {
      raw.cipher[item - 1].assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                  data.begin() + static_cast<std::ptrdiff_t>(pos + length));
    }
    pos += length;
  }
  // Bytes after the fourth item make the file Malformed.
  return pos == data.size() ? KeyMaterialStatus::Ok : KeyMaterialStatus::Malformed;
}

// Deciphers one item into buffer (zeroed first) and returns the plain length.
// The plain text must leave room for the zero byte stored after it.
std::optional<std::size_t> DecipherItem(const Bytes& cipher, const SecureBytes& key,
                                        std::span<std::uint8_t> buffer) {
  // Zeroed first, so the buffer holds only zeros after any failure.
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  // Cipher text must be whole, non-empty blocks that fit the buffer.
  if (cipher.empty() || cipher.size() % 8 != 0 || cipher.size() > buffer.size()) return std::nullopt;
  int32_t length = static_cast<int32_t>(cipher.size());
  // length goes in as the cipher size and comes back as the plain size.
  if (DecipherData(key.data(), &length, buffer.data(), cipher.data(), kKeyModeTwoKey, kChainCbcPadded,
                   kZeroIv) != kCipherOk ||
      static_cast<std::size_t>(length) >= buffer.size()) {
    SecureWipe(buffer.data(), buffer.size());
    return std::nullopt;
  }
  // Clears everything after the plain text, which also ends the allow list with zeros.
  SecureWipe(buffer.data() + length, buffer.size() - static_cast<std::size_t>(length));
  return static_cast<std::size_t>(length);
}

bool EncipherItem(std::span<const std::uint8_t> plain, const SecureBytes& key, std::size_t bufferSize,
                  Bytes& out) {
  // Mirrors DecipherItem's limits: room for the plain text plus its zero byte, and a cipher of the
  // length rounded down to 8 plus 8 within the buffer. For a 256-byte buffer, 255 bytes pass (248
  // + 8 = 256) and 256 bytes do not.
  if (plain.size() + 1 > bufferSize || plain.size() - plain.size() % 8 + 8 > bufferSize) return false;
  Bytes cipher(plain.size() - plain.size() % 8 + 8);
  int32_t length = static_cast<int32_t>(plain.size());
  if (EncipherData(key.data(), &length, plain.data(), cipher.data(), kKeyModeTwoKey, kChainCbcPadded,
                   kPadPkcs5, kZeroIv) != kCipherOk) {
    return false;
  }
  // Length prefix first, then the cipher bytes, matching what ReadRaw expects.
  AppendBigEndian32(out, cipher.size());
  out.insert(out.end(), cipher.begin(), cipher.end());
  return true;
}

// Only asks whether stat succeeds; the kind of file is checked later by ReadRaw.
std::optional<std::string> ExistingFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return path;
  return std::nullopt;
}

}  // namespace

// An explicit variable is returned without checking that the file exists. XDG_CONFIG_HOME and HOME
// count only when they are absolute paths.
std::optional<std::string> KeyMaterialPath() {
  if (const char* set = std::getenv("VARNOK64_KEY_MATERIAL"); set != nullptr && *set != '\0') {
    return std::string(set);
  }
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    config = std::string(home) + "/.config";
  }
  if (!config.empty()) {
    if (auto path = ExistingFile(config + "/varnok64/keys.bin")) return path;
  }
  return ExistingFile("/etc/varnok64/keys.bin");
}

// The constant is read as a big-endian 64-bit number c. The first half is c shifted right by one
// bit, the second is c rotated left by one. For the constant 00 .. 00 01, c is 1, so the key is
// eight zero bytes, then 00 .. 00 02.
SecureBytes ProtectingKey(std::span<const std::uint8_t, 8> constant) {
  std::uint64_t c = 0;
  for (std::uint8_t b : constant) c = (c << 8) | b;
  std::uint64_t halves[2] = {c >> 1, (c << 1) | (c >> 63)};
  SecureBytes key(16);
  for (std::size_t h = 0; h < 2; ++h) {
    for (std::size_t i = 0; i < 8; ++i) key[h * 8 + i] = static_cast<std::uint8_t>(halves[h] >> (56 - 8 * i));
  }
  SecureWipe(&c, sizeof c);
  SecureWipe(halves, sizeof halves);
  return key;
}

// Zeroes the whole capacity; the lengths at 0 make both spans empty.
void WipeKeyMaterial() {
  KeyBuffers& b = Buffers();
  SecureWipe(b.clientPrivate.data(), b.clientPrivate.size());
  SecureWipe(b.serverPublic.data(), b.serverPublic.size());
  b.clientPrivateLength = 0;
  b.serverPublicLength = 0;
}

void LoadKeyMaterial() {
  // Wiped first, so a missing or unusable file leaves both keys empty, and nothing is reported.
  WipeKeyMaterial();
  const auto path = KeyMaterialPath();
  if (!path) return;
  RawFile raw;
  if (ReadRaw(*path, raw) != KeyMaterialStatus::Ok) return;
  const SecureBytes key = ProtectingKey(raw.constant);
  // The constant is not needed once the key is built.
  SecureWipe(raw.constant.data(), raw.constant.size());
  KeyBuffers& b = Buffers();
  // Each key stands alone: one that fails to decipher gets length 0 while the other may still
  // load.
  b.clientPrivateLength = DecipherItem(raw.cipher[0], key, b.clientPrivate.span()).value_or(0);
  b.serverPublicLength = DecipherItem(raw.cipher[1], key, b.serverPublic.span()).value_or(0);
}

std::span<const std::uint8_t> ClientPrivateKeyDer() {
  const KeyBuffers& b = Buffers();
  return {b.clientPrivate.data(), b.clientPrivateLength};
}

std::span<const std::uint8_t> ServerPublicKeyDer() {
  const KeyBuffers& b = Buffers();
  return {b.serverPublic.data(), b.serverPublicLength};
}

// A missing file, or no path, gives the all-zero (empty) list. An unusable file, or an allow list
// that does not decipher, gives 200 '!' characters followed by zeros: one entry ended by a zero
// byte, then an empty entry that closes the list.
void DecipherHostAllowList(std::span<std::uint8_t, kHostAllowListSize> buffer) {
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  const auto path = KeyMaterialPath();
  if (!path) return;
  RawFile raw;
  const KeyMaterialStatus status = ReadRaw(*path, raw);
  if (status == KeyMaterialStatus::Missing) return;
  if (status == KeyMaterialStatus::Ok) {
    const SecureBytes key = ProtectingKey(raw.constant);
    if (DecipherItem(raw.cipher[2], key, buffer)) return;
  }
  // Cleared again because a failed status never reached DecipherItem.
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  std::fill_n(buffer.begin(), kRefuseAllEntryLength, static_cast<std::uint8_t>('!'));
}

// Entries are joined as zero-terminated strings with one more zero to close the list: {"a", "bc"}
// becomes a\0bc\0\0. An empty entry would close the list early, so it is refused. The items are
// appended in the order ReadRaw reads them.
std::optional<Bytes> EncodeKeyMaterial(const KeyMaterialContents& contents) {
  std::string list;
  for (const std::string& entry : contents.allowList) {
    if (entry.empty() || entry.find('\0') != std::string::npos) return std::nullopt;
    list += entry;
    list.push_back('\0');
  }
  list.push_back('\0');

  const SecureBytes key = ProtectingKey(contents.constant);
  Bytes out(std::begin(kKeyMaterialMagic), std::end(kKeyMaterialMagic));
  AppendBigEndian32(out, contents.constant.size());
  out.insert(out.end(), contents.constant.begin(), contents.constant.end());
  if (!EncipherItem(contents.clientPrivateKey.span(), key, kClientPrivateKeySize, out) ||
      !EncipherItem(contents.serverPublicKey, key, kServerPublicKeySize, out) ||
      !EncipherItem({reinterpret_cast<const std::uint8_t*>(list.data()), list.size()}, key,
                    kHostAllowListSize, out)) {
    return std::nullopt;
  }
  return out;
}

// The data is written to path + ".tmp", synced, then renamed over path, so path is only replaced
// by a complete file. The temporary file is removed on failure. O_TRUNC overwrites a leftover
// temporary file.
bool SaveKeyMaterial(const std::string& path, const KeyMaterialContents& contents, std::string& error) {
  const auto bytes = EncodeKeyMaterial(contents);
  if (!bytes) {
    error = "an item does not fit its buffer, or an allow-list entry is empty";
    return false;
  }
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == bytes->size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Unlike LoadKeyMaterial, all three items must decipher or the file is Malformed.
// contents.constant is already set when that happens.
KeyMaterialStatus ReadKeyMaterial(const std::string& path, KeyMaterialContents& contents) {
  RawFile raw;
  const KeyMaterialStatus status = ReadRaw(path, raw);
  if (status != KeyMaterialStatus::Ok) return status;
  const SecureBytes key = ProtectingKey(raw.constant);
  contents.constant = raw.constant;
  SecureBytes priv(kClientPrivateKeySize);
  Bytes pub(kServerPublicKeySize);
  SecureBytes list(kHostAllowListSize);
  const auto privLength = DecipherItem(raw.cipher[0], key, priv.span());
  const auto pubLength = DecipherItem(raw.cipher[1], key, pub);
  const auto listLength = DecipherItem(raw.cipher[2], key, list.span());
  if (!privLength || !pubLength || !listLength) return KeyMaterialStatus::Malformed;
  contents.clientPrivateKey = SecureBytes(priv.data(), *privLength);
  contents.serverPublicKey.assign(pub.begin(), pub.begin() + static_cast<std::ptrdiff_t>(*pubLength));
  contents.allowList.clear();
  std::size_t pos = 0;
  // Reads entries until an empty entry or the end of the plain text; strnlen keeps each entry
  // inside the deciphered length.
  while (pos < *listLength && list[pos] != 0) {
    const char* entry = reinterpret_cast<const char*>(list.data() + pos);
    const std::size_t n = ::strnlen(entry, *listLength - pos);
    contents.allowList.emplace_back(entry, n);
    pos += n + 1;
  }
  return KeyMaterialStatus::Ok;
}

}  // namespace varnok64
