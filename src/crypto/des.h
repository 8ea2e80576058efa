#pragma once
// DES and triple DES with the chaining modes and paddings the control uses,
// and the DES and MAC services behind the methods of the same names.
//
// Key mode (from the key length, length / 8 - 1):
//   0  8 bytes   single DES under K1
//   1  16 bytes  two-key triple DES E(K1) D(K2) E(K1)
//   2  24 bytes  three-key triple DES E(K1) D(K2) E(K3)
// Chain mode: 0 ECB, 1 CBC with padding added/removed, 4 CBC without padding.
// Pad style (enciphering in chain mode 1): 1 PKCS #5, 0 (or any other value)
// zero filler ending in the pad count (ANSI X9.23).

#include <cstdint>

#include "base/types.h"
#include "crypto/cipher_codes.h"

namespace varnok64 {

inline constexpr std::uint8_t kKeyModeSingle = 0;
inline constexpr std::uint8_t kKeyModeTwoKey = 1;
inline constexpr std::uint8_t kKeyModeThreeKey = 2;
inline constexpr std::uint8_t kChainEcb = 0;
inline constexpr std::uint8_t kChainCbcPadded = 1;
inline constexpr std::uint8_t kChainCbc = 4;
inline constexpr std::uint8_t kPadZeroFill = 0;
inline constexpr std::uint8_t kPadPkcs5 = 1;

// One single-DES block transformation (the key's parity bits are ignored).
void DESEncryptBlock(const std::uint8_t key[8], const std::uint8_t in[8], std::uint8_t out[8]);
void DESDecryptBlock(const std::uint8_t key[8], const std::uint8_t in[8], std::uint8_t out[8]);

// Enciphers *length bytes of input into output and stores the cipher length
// in *length. Chain mode 1 writes (length - length % 8) + 8 bytes; the other
// modes need whole blocks and write as many bytes as they read. A null
// pointer gives kCipherMissing (iv may be null in chain mode 0). input and
// output may be the same buffer.
int32_t EncipherData(const std::uint8_t* key, int32_t* length, const std::uint8_t* input,
                     std::uint8_t* output, std::uint8_t keyMode, std::uint8_t chainMode,
                     std::uint8_t padStyle, const std::uint8_t* iv);

// Deciphers *length bytes of input into output (note the order). A length
// that is not a multiple of 8 deciphers one more block whose missing bytes are
// taken as zero; only *length bytes are read and written. In chain mode 1 the
// pad count (last byte of the last block) is subtracted from *length; a count
// above 8 gives kCipherBadPadding with the plain text left in output.
int32_t DecipherData(const std::uint8_t* key, int32_t* length, std::uint8_t* output,
                     const std::uint8_t* input, std::uint8_t keyMode, std::uint8_t chainMode,
                     const std::uint8_t* iv);

// DecipherData in key mode 1 (16-byte keys).
int32_t DecipherData2Key(const std::uint8_t* key, int32_t* length, std::uint8_t* output,
                         const std::uint8_t* input, std::uint8_t chainMode, const std::uint8_t* iv);

// The DES method: one block enciphered (opFlag 0) or deciphered (1) under a
// key of 8, 16 or 24 bytes given in hex; the result in resultText (16
// upper-case hex characters), replaced only on success.
int32_t RunDES(int32_t opFlag, int32_t keyLen, const Bstr& keyHex, const Bstr& dataHex, WString& resultText);

// The MAC method: CBC-MAC (ISO/IEC 9797-1 algorithm 1, no padding) of dataLen
// bytes (8..1024, whole blocks) under the key with icvHex as the IV.
int32_t ComputeMAC(int32_t keyLen, const Bstr& keyHex, const Bstr& icvHex, int32_t dataLen,
                   const Bstr& dataHex, WString& resultText);

}  // namespace varnok64
