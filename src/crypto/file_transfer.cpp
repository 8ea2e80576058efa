/*
 * Turns a file the customer picks into Base64 cipher text under the page's session key.
 * EncipherForTransfer obtains the key with ObtainSessionKey, maps its step to a transfer code
 * through KeyCode, enciphers in CBC with PKCS #5 padding and a zero IV, and replaces result only
 * once the Base64 text is complete. TransferFile reads the file with ReadWholeFile, enciphers its
 * content, then enciphers the path as UTF-16LE bytes; the content's failure code outranks the
 * name's.
 */
#include "crypto/file_transfer.h"

#include <limits>
#include <new>

#include "base/secure_buffer.h"
#include "crypto/des.h"
#include "crypto/encoding.h"
#include "crypto/protect.h"
#include "crypto/session.h"

namespace varnok64 {
namespace {

// Also serves as a non-null data pointer for an empty path, so a zero-length name passes the
// argument check.
constexpr std::uint8_t kZeroIv[8] = {};
constexpr std::size_t kMaxTransferKey = 24;

// The cipher takes its length as a signed 32-bit count; its output is that
// rounded down to whole blocks plus one block.
constexpr std::size_t kMaxTransferData = static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) - 16;

// Folds the session-key steps into transfer codes; the return after the switch covers a value
// outside the listed steps.
int32_t KeyCode(SessionKeyStep step) {
  switch (step) {
    case SessionKeyStep::Ok:
      return kTransferOk;
    case SessionKeyStep::KeyConversion:
    case SessionKeyStep::HashConversion:
      return kTransferConversion;
    case SessionKeyStep::KeyDecipher:
    case SessionKeyStep::KeyLength:
      return kTransferKeyFailed;
    case SessionKeyStep::HashMismatch:
      return kTransferHashMismatch;
  }
  return kTransferKeyFailed;
}

}  // namespace

int32_t EncipherForTransfer(const Bstr& sessionKeyHash, const Bstr& encSessionKey, std::size_t length,
                            const std::uint8_t* data, WString& result) {
  if (!encSessionKey || !sessionKeyHash || data == nullptr) return kTransferMissingArgument;
  SecureBytes key;
  if (const int32_t rc = KeyCode(ObtainSessionKey(*encSessionKey, &*sessionKeyHash, kMaxTransferKey, key));
      rc != kTransferOk) {
    return rc;
  }
  // Checked after the key, so a key failure is reported first. The cipher writes the length
  // rounded down to 8 plus 8 bytes, which fits in length + 16: 20 bytes give 16 + 8 = 24.
  if (length > kMaxTransferData) return kTransferNoBuffer;
  Bytes cipher;
  try {
    cipher.resize(length + 16);
  } catch (const std::bad_alloc&) {
    return kTransferNoBuffer;
  }
  int32_t n = static_cast<int32_t>(length);
  // An 8-byte key gives mode 0, 16 bytes mode 1 and 24 bytes mode 2.
  const auto keyMode = static_cast<std::uint8_t>((key.size() - 1) / 8);
  if (EncipherData(key.data(), &n, data, cipher.data(), keyMode, kChainCbcPadded, kPadPkcs5, kZeroIv) !=
      kCipherOk) {
    return kTransferCipherFailed;
  }
  // Built locally so that result keeps its old value when encoding fails.
  WString text;
  try {
    Base64EncodeWide(static_cast<std::size_t>(n), cipher.data(), text);
  } catch (const std::bad_alloc&) {
    return kTransferNoBuffer;
  }
  result = std::move(text);
  return kTransferOk;
}

int32_t TransferFile(CustomerUi& ui, const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey,
                     FileTransferFields fields) {
  const std::optional<std::string> path = ui.PickFile(u"");
  if (!path) return kTransferCancelled;

  int32_t rc = kTransferOk;
  std::size_t size = 0;
  SecureBytes content;
  // A missing or empty file gives 0 with size 0 and is skipped silently; a failed read has already
  // been reported. In both cases respData stays as it was and rc stays kTransferOk.
  if (ReadWholeFile(*path, size, content, ui) == 0 && size > 0) {
    // A larger size leaves respLength at 0 but is still enciphered, where it is refused with
    // kTransferNoBuffer.
    if (size <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
      fields.respLength = static_cast<int32_t>(size);
    }
    rc = EncipherForTransfer(pSessionKeyHash, pCpukEncSessionKey, size, content.data(), fields.respData);
    content.clear();
  }

  // Set whatever happened to the content.
  fields.clearFileName = FromUtf8(*path);

  // The whole path, two bytes per character, low byte first.
  const WString& name = fields.clearFileName;
  Bytes nameBytes(name.size() * 2);
  for (std::size_t i = 0; i < name.size(); ++i) {
    nameBytes[2 * i] = static_cast<std::uint8_t>(name[i] & 0xFF);
    nameBytes[2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
  }
  ui.SetWaitCursor(true);
  const int32_t nameRc =
      EncipherForTransfer(pSessionKeyHash, pCpukEncSessionKey, nameBytes.size(),
                          nameBytes.empty() ? kZeroIv : nameBytes.data(), fields.encFileName);
  ui.SetWaitCursor(false);
  // A content failure hides a name failure.
  return rc != kTransferOk ? rc : nameRc;
}

}  // namespace varnok64
