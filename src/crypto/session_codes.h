#pragma once
// Result codes of the session methods and of the session-cipher helpers.

#include <cstdint>

namespace varnok64 {

// VerifyRN1andGenerateRN2, VerifySessionKeyHash, DESEncipher, DESDecipher.
inline constexpr int32_t kSessionOk = 0;
inline constexpr int32_t kSessionBadDataLength = 0x2001;    // data length wrong or too long
inline constexpr int32_t kSessionMissingArgument = 0x2003;  // a null text
inline constexpr int32_t kSessionBadRN1Length = 0x2102;     // RN1 text length wrong
inline constexpr int32_t kSessionBadSignatureLength = 0x2103;
inline constexpr int32_t kSessionConversion = 0x2104;  // hex conversion failed
inline constexpr int32_t kSessionKeyFailed = 0x5105;   // RSA decipherment failed or wrong length
inline constexpr int32_t kSessionRN2EncipherFailed = 0x5106;
inline constexpr int32_t kSessionRN2SignFailed = 0x5107;
inline constexpr int32_t kSessionCipherFailed = 0x5110;
inline constexpr int32_t kSessionHashMismatch = 0x5111;  // session key does not match its hash
inline constexpr int32_t kSessionHashCheckFailed = -1;   // VerifySessionKeyHash: 0xFFFFFFFF

// SessionCipherText / SessionCipherBlocks; the high byte numbers the step.
inline constexpr int32_t kHelperOk = 0;
inline constexpr int32_t kHelperMissingArgument = 0x1001003;
inline constexpr int32_t kHelperKeyConversion = 0x2001006;
inline constexpr int32_t kHelperKeyDecipher = 0x3001301;
inline constexpr int32_t kHelperKeyLength = 0x4001301;
inline constexpr int32_t kHelperHashConversion = 0x5001006;
inline constexpr int32_t kHelperHashMismatch = 0x6001306;
inline constexpr int32_t kHelperInputConversion = 0x9001006;
inline constexpr int32_t kHelperCipherFailed = static_cast<int32_t>(0xA001305);

}  // namespace varnok64
