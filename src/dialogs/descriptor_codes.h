#pragma once
// Result codes and customer messages of the descriptor language.

#include <cstdint>

namespace varnok64 {

// GetFunType: no <FunType> (or no close tag after it).
inline constexpr int32_t kFunTypeAbsent = -1;
inline constexpr int32_t kFunTypeMax = 6;  // a larger value reads as 0

// FindAtmNodeByType.
inline constexpr int32_t kNodeFound = 0;
inline constexpr int32_t kNodeNotFound = -3;

// CheckCharacters.
inline constexpr int32_t kCharactersOk = 0;
inline constexpr int32_t kCharactersNotDigits = -1;   // class '1'
inline constexpr int32_t kCharactersNotAllowed = -3;  // class '3'

// Messages to the customer.
inline constexpr char16_t kMsgBadDescriptor[] = u"請確認正確XML資料";     // descriptor missing or empty
inline constexpr char16_t kMsgNoListData[] = u"無XML下拉選單資料";        // enciphered list empty
inline constexpr char16_t kMsgListFailed[] = u"獲取XML下拉選單資料失敗";  // list not deciphered
inline constexpr char16_t kMsgNoListMemory[] = u"無法配置XML記憶體";      // no room for the list
inline constexpr char16_t kMsgRecordCipherFailed[] =
    u"加密轉入約定轉入賬號資料失敗";  // record not enciphered

}  // namespace varnok64
