#pragma once
// Result codes of the file cipher (EncipherForTransfer) and of FileTransfer.

#include <cstdint>

namespace varnok64 {

inline constexpr int32_t kTransferOk = 0;
inline constexpr int32_t kTransferMissingArgument = 0x2003;  // session texts or data missing
inline constexpr int32_t kTransferConversion = 0x2104;       // a hexadecimal conversion failed
inline constexpr int32_t kTransferKeyFailed = 0x5105;        // key not deciphered, or its length wrong
inline constexpr int32_t kTransferCipherFailed = 0x5110;
inline constexpr int32_t kTransferHashMismatch = 0x5111;  // the session key does not match its hash
inline constexpr int32_t kTransferNoBuffer = 0x5200;      // no buffer for the cipher text
// FileTransfer: the customer cancelled the file selection (0xFFFFFFFF).
inline constexpr int32_t kTransferCancelled = -1;

}  // namespace varnok64
