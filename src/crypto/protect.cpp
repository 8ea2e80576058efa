/*
 * Keeps per-process random tables and uses them to encipher sensitive text and data keys. Tables()
 * builds the tables on first use. The display table keys ProtectText and RevealText; the offset
 * picks where the 16-byte key starts, so offset 31 still ends inside the 48 bytes. The storage
 * tables encipher random data keys from CreateDataKey. RecoverDataKey gets a data key back for
 * EncipherWithDataKey and DecipherWithDataKey. FromUtf8 and ReadWholeFile support the file
 * messages shown to the customer.
 */
#include "crypto/protect.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "crypto/des.h"
#include "crypto/encoding.h"
#include "crypto/random.h"

namespace varnok64 {
namespace {

constexpr std::size_t kDisplayTableSize = 48;
constexpr std::size_t kStorageTableSize = 64;
constexpr std::size_t kKeySize = 16;
constexpr std::size_t kMessageLimit = 255;

// The protection material of this process: printable ASCII drawn from the
// CSPRNG the first time it is needed, never written anywhere.
struct ProtectionTables {
  SecureBytes display{kDisplayTableSize};
  SecureBytes displayIv{8};
  SecureBytes storage[kStorageTableCount] = {SecureBytes(kStorageTableSize), SecureBytes(kStorageTableSize),
                                             SecureBytes(kStorageTableSize), SecureBytes(kStorageTableSize)};
  SecureBytes storageIv{8};

  // Every table and both IVs are filled once, when the object is built.
  ProtectionTables() {
    Fill(display);
    Fill(displayIv);
    for (auto& table : storage) Fill(table);
    Fill(storageIv);
  }

  // Uniform over the 94 printable characters '!'..'~'.
  static void Fill(SecureBytes& out) {
    // Rejection sampling: only bytes 0..187 are kept, so each of the 94 characters comes from
    // exactly two byte values. For example, 100 gives '!' + 6, the apostrophe. Bytes 188..255 are
    // dropped to avoid bias. A failing generator aborts the process.
    for (std::size_t i = 0; i < out.size();) {
      std::uint8_t b = 0;
      if (RAND_bytes(&b, 1) != 1) std::abort();
      if (b < 94 * 2) out[i++] = static_cast<std::uint8_t>('!' + b % 94);
    }
  }
};

const ProtectionTables& Tables() {
  // A function-local static, so it is initialised once even if several threads call at the same
  // time.
  static const ProtectionTables tables;
  return tables;
}

bool ValidOffset(int32_t offset) { return offset >= 0 && offset <= kProtectMaxOffset; }
bool ValidTable(int32_t table) { return table >= 0 && table < kStorageTableCount; }

// Does no checks of its own; each caller validates offset and table first.
const std::uint8_t* StorageKey(int32_t offset, int32_t table) {
  return Tables().storage[table].data() + offset;
}

}  // namespace

// UTF-8 file names for messages; a malformed sequence shows as U+FFFD.
WString FromUtf8(const std::string& s) {
  WString out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // A lead byte 110xxxxx takes one continuation byte, 1110xxxx two and 11110xxx three. Any other
    // byte of 0x80 or more is given 4, which marks it as invalid.
    std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool ok = extra < 4;
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      // Also fails when the sequence is cut off by the end of the string.
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      }
    }
    // A bad sequence becomes one U+FFFD, and decoding restarts at the next byte.
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // U+1F600 leaves 0xF600, which becomes the pair D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return out;
}

namespace {

// "檔案%s 無法開啟" and the like, held to the message buffer's 255 characters.
void TellFile(CustomerUi& ui, const std::string& path, WStringView after) {
  WString text = u"檔案" + FromUtf8(path) + WString(after);
  // Cut to 255 UTF-16 units.
  if (text.size() > kMessageLimit) text.resize(kMessageLimit);
  ui.MessageBox(text);
}

}  // namespace

int32_t ProtectText(int32_t length, const std::uint8_t* bytes, int32_t offset, WString& text) {
  if (length < 1) return kCipherOk;
  if (!ValidOffset(offset) || bytes == nullptr) return kCipherMissing;
  const ProtectionTables& t = Tables();
  // The cipher holds the length rounded down to 8 plus one block: 13 bytes need 16 and 16 bytes
  // need 24.
  SecureBytes cipher(static_cast<std::size_t>(length) - static_cast<std::size_t>(length) % 8 + 8);
  int32_t n = length;
  const int32_t rc = EncipherData(t.display.data() + offset, &n, bytes, cipher.data(), kKeyModeTwoKey,
                                  kChainCbcPadded, kPadPkcs5, t.displayIv.data());
  if (rc != kCipherOk) return rc;
  // Replaces text only once encipherment has succeeded.
  Base64EncodeWide(static_cast<std::size_t>(n), cipher.data(), text);
  return kCipherOk;
}

SecureBytes RevealText(WStringView text, int32_t offset) {
  // A bad offset, failed Base64 and failed decipherment all give an empty result, the same as an
  // empty plain text.
  if (!ValidOffset(offset)) return {};
  Bytes cipher;
  Base64Decode(text.size(), text.data(), cipher);
  if (cipher.empty()) return {};
  const ProtectionTables& t = Tables();
  SecureBytes plain(cipher.size());
  int32_t n = static_cast<int32_t>(cipher.size());
  if (DecipherData(t.display.data() + offset, &n, plain.data(), cipher.data(), kKeyModeTwoKey,
                   kChainCbcPadded, t.displayIv.data()) != kCipherOk) {
    return {};
  }
  // Trimmed to the plain length that DecipherData reports.
  return SecureBytes(plain.data(), static_cast<std::size_t>(n));
}

// The key is two random 8-byte halves without parity adjustment. Only its enciphered form leaves
// the function, in the caller's 16-byte storedKey.
int32_t CreateDataKey(std::uint8_t storedKey[kDataKeySize], int32_t offset, int32_t table) {
  if (storedKey == nullptr || !ValidOffset(offset) || !ValidTable(table)) return kCipherMissing;
  SecureBytes key(kDataKeySize);
  GenerateRandom8(key.data(), kParityNone);
  GenerateRandom8(key.data() + 8, kParityNone);
  int32_t n = static_cast<int32_t>(kDataKeySize);
  return EncipherData(StorageKey(offset, table), &n, key.data(), storedKey, kKeyModeTwoKey, kChainCbc,
                      kPadPkcs5, Tables().storageIv.data());
}

int32_t RecoverDataKey(const std::uint8_t storedKey[kDataKeySize], SecureBytes& dataKey, int32_t offset,
                       int32_t table) {
  // Cleared first, and the key is moved in only on success, so a failure leaves dataKey empty.
  dataKey.clear();
  if (storedKey == nullptr || !ValidOffset(offset) || !ValidTable(table)) return kCipherMissing;
  SecureBytes key(kDataKeySize);
  int32_t n = static_cast<int32_t>(kDataKeySize);
  const int32_t rc = DecipherData2Key(StorageKey(offset, table), &n, key.data(), storedKey, kChainCbc,
                                      Tables().storageIv.data());
  if (rc == kCipherOk) dataKey = std::move(key);
  return rc;
}

int32_t EncipherWithDataKey(int32_t length, std::uint8_t* out, const std::uint8_t* in,
                            const std::uint8_t storedKey[kDataKeySize], int32_t offset, int32_t table) {
  SecureBytes key;
  // The data key lives only as long as this call.
  if (const int32_t rc = RecoverDataKey(storedKey, key, offset, table); rc != kCipherOk) return rc;
  return EncipherData(key.data(), &length, in, out, kKeyModeTwoKey, kChainCbc, kPadPkcs5,
                      Tables().storageIv.data());
}

int32_t DecipherWithDataKey(int32_t length, std::uint8_t* out, const std::uint8_t* in,
                            const std::uint8_t storedKey[kDataKeySize], int32_t offset, int32_t table) {
  SecureBytes key;
  if (const int32_t rc = RecoverDataKey(storedKey, key, offset, table); rc != kCipherOk) return rc;
  return DecipherData2Key(key.data(), &length, out, in, kChainCbc, Tables().storageIv.data());
}

// The view stays valid for the life of the process, because the tables are never freed.
std::span<const std::uint8_t, 8> StorageIV() {
  return std::span<const std::uint8_t, 8>(Tables().storageIv.data(), 8);
}

int32_t ReadWholeFile(const std::string& path, std::size_t& length, SecureBytes& buffer, CustomerUi& ui) {
  // Outputs are reset first. A file that is missing or empty returns 0 without a message, which
  // TransferFile tells apart by its size of 0.
  length = 0;
  buffer.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size <= 0) return 0;
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    TellFile(ui, path, u" 無法開啟");
    return 1;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  SecureBytes data;
  try {
    data = SecureBytes(size + 64);
  } catch (const std::bad_alloc&) {
    ui.MessageBox(u"Allocate Buffer Fail");
    return 1;
  }
  std::size_t got = 0;
  // Reads only the size stat reported; fread returning 0 ends the loop on end of file or error
  // alike.
  while (got < size) {
    const std::size_t n = std::fread(data.data() + got, 1, size - got, file.get());
    if (n == 0) break;
    got += n;
  }
  if (got < size) {
    TellFile(ui, path, u" 無法讀取");
    return 1;
  }
  // The outputs are set only after a complete read.
  length = size;
  buffer = std::move(data);
  return 0;
}

}  // namespace varnok64
