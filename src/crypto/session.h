#pragma once
// The client side of the session exchange with the bank's server and the
// ciphering of data with the session key. The session key arrives enciphered
// under the client public key with its SHA-1 digest, and is deciphered and
// checked afresh on every call; nothing of it is kept.

#include <cstdint>

#include "base/secure_buffer.h"
#include "base/types.h"
#include "crypto/session_codes.h"

namespace varnok64 {

// The session start behind VerifyRN1andGenerateRN2 (after the host-page
// check): deciphers RN1, draws RN2 and fills the three session texts.
int32_t StartSession(int32_t RN1Len, const Bstr& pCpukEncryptedRN1, int32_t DsigLen, const Bstr& pSprkSignRN1,
                     int32_t& sessionVerified, WString& sessionKeyHash, WString& encryptRN2,
                     WString& encryptHashRN2);

// VerifySessionKeyHash: 0, kSessionHashCheckFailed, or an argument/key code.
int32_t CheckSessionKeyHash(const Bstr& pCpukEncSessionKey, const Bstr& pSessionKeyHash);

// DESEncipher (encipher true) / DESDecipher: result hex into result,
// replaced only on success.
int32_t SessionDataCipher(bool encipher, const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey,
                          int32_t DataLen, const Bstr& pData, WString& result);

// How far obtaining a session key got.
enum class SessionKeyStep { Ok, KeyConversion, KeyDecipher, KeyLength, HashConversion, HashMismatch };

// Converts encKeyHex ((count + 1) / 2 bytes), deciphers it with the client
// private key, checks that its length is a non-zero multiple of 8 and at most
// maxLength, and (when hashHex is given) that SHA-1 of it equals the first 20
// bytes of hashHex.
SessionKeyStep ObtainSessionKey(WStringView encKeyHex, const WString* hashHex, std::size_t maxLength,
                                SecureBytes& key);

// Helpers of the dialogs. direction 0 enciphers, 1 deciphers; inputForm 0 low
// bytes, 1 hex, 2 Base64, 3 UTF-16 little-endian. length: in, the input
// length in characters; out, the result length in bytes. Each result byte is
// one UTF-16 unit of output, except a deciphered UTF-16 text, which is
// copied as it is.
int32_t SessionCipherText(const Bstr& sessionKeyHash, const Bstr& encSessionKey, int32_t direction,
                          int32_t inputForm, int32_t& length, const Bstr& input, WString& output);
// Enciphers length bytes (whole blocks) of data in CBC without padding with
// the caller's IV; each cipher byte is one UTF-16 unit of output.
int32_t SessionCipherBlocks(const Bstr& sessionKeyHash, const Bstr& encSessionKey, int32_t length,
                            const std::uint8_t* data, const std::uint8_t iv[8], WString& output);

}  // namespace varnok64
