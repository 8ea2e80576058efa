#pragma once
// PIN verification and change on the financial card: the PIN block, the
// argument checks, the VERIFY mapping, the keypad-reader forms and the eight
// PIN operations behind the automation methods.

#include <array>
#include <cstdint>

#include "base/customer_ui.h"
#include "base/secure_buffer.h"
#include "base/types.h"
#include "reader/reader_session.h"

namespace varnok64 {

inline constexpr std::size_t kPinBlockSize = 8;
inline constexpr std::size_t kPinMinLength = 6;
inline constexpr std::size_t kPinMaxLength = 12;

inline constexpr char16_t kVerifyOnReaderMessage[] = u"請於晶片讀卡機上輸入晶片密碼後，按下『確認』鍵";
inline constexpr char16_t kChangeOnReaderMessage[] =
    u"請於晶片讀卡機上輸入晶片舊密碼與新密碼後，按下『確認』鍵";

// Missing 0x2003, length outside 6..12 0x2002, a non-digit 0x2001, else 0.
int32_t CheckPinPresence(const Bstr& pin);
int32_t CheckPinLength(const Bstr& pin);
int32_t CheckPinCharacters(const Bstr& pin);
int32_t CheckPinArgument(const Bstr& pin);

// The 8-byte PIN block: packed BCD from the left, every nibble after the last
// digit F. 0, or 0x2001 for a PIN that is not 6..12 digits.
int32_t BuildPinBlock(WStringView pin, SecureBytes& block);

// VERIFY status -> result: 0/9000 -> 0, 6620 -> 0x5005, 6608 -> 0x5004, else 1.
int32_t MapVerifyResult(int32_t status);

// Internal operations (the card slot's application is selected by them where
// said).
int32_t VerifyPINWithDigits(ReaderSlot slot, const Bstr& pin);
int32_t VerifyPINOnReader(ReaderSlot slot);
int32_t VerifyPINOnReaderClass80(ReaderSlot slot);
int32_t CheckFirstAccount(ReaderSlot slot, const Bstr& account);

// The operations of the eight PIN methods, on the connected card's slot.
int32_t VerifyPINOperation(ReaderSlot slot, const Bstr& pPwdStr);
int32_t VerifyPINExOperation(CustomerUi& ui, ReaderSlot slot, const Bstr& pPwdStr, const Bstr& pShowMsgStr);
int32_t VerifyPINSndOperation(CustomerUi& ui, ReaderSlot slot);
int32_t VerifyPINSndExOperation(CustomerUi& ui, ReaderSlot slot, const Bstr& pShowMsgStr);
int32_t ChangePINOperation(ReaderSlot slot, const Bstr& pOldPwdStr, const Bstr& pNewPwdStr);
int32_t ChangePINExOperation(CustomerUi& ui, ReaderSlot slot, const Bstr& pOldPwdStr, const Bstr& pNewPwdStr,
                             const Bstr& pShowMsgStr, const Bstr& pAccountNo);
int32_t ChangePINSndOperation(CustomerUi& ui, ReaderSlot slot, const Bstr& pAccountNo);
int32_t ChangePINSndExOperation(CustomerUi& ui, ReaderSlot slot, const Bstr& pShowMsgStr,
                                const Bstr& pAccountNo);

}  // namespace varnok64
