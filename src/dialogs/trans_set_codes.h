#pragma once
// Result codes of TransferProc and TransferProcSnd, and the texts the
// CTransSet dialog shows.

#include <cstdint>

#include "card/card_codes.h"

namespace varnok64 {

// The descriptor holds fewer than three "<AtmNode".
inline constexpr int32_t kTransferTooFewNodes = 0x5206;  // 20998
// The service type is not '0', '1' or '2'.
inline constexpr int32_t kTransferBadServiceType = 0x2001;  // 8193

inline constexpr char16_t kTransSetCountdownFormat[] = u"%3d 秒後自動登出";
inline constexpr char16_t kTransSetTimedOut[] = u"交易時間逾時，請重新執行交易 !";
inline constexpr char16_t kTransSetNoAccount[] = u"請確認輸入帳號";
inline constexpr char16_t kTransSetAccountNotDigits[] = u"輸入帳號必須數字";
inline constexpr char16_t kTransSetPasteNotDigits[] = u"必須為數字";
inline constexpr char16_t kTransSetPasteNotEmail[] = u"必須為EMAIL合法字元";

}  // namespace varnok64
