#pragma once
// Result codes of CommAccountProc, the results of the CWebComDlg form and the
// texts the form shows to the customer.

#include <cstdint>

namespace varnok64 {

// CommAccountProc.
inline constexpr int32_t kCommAccountOk = 0;
inline constexpr int32_t kCommAccountBadReaderName = 0x2002;  // 8194: outside 6..64 characters
inline constexpr int32_t kCommAccountNoReaderName = 0x2003;   // 8195
inline constexpr int32_t kCommAccountUnknownReader = 0x4002;  // 16386: the reader cannot be classified
inline constexpr int32_t kCommAccountPinRefused = 0x5006;     // 20486: PIN refused, or no keypad for mode 26
inline constexpr int32_t kCommAccountCancelled = 0x5114;      // 20756: form or confirmation cancelled

// Confirmation dialog modes of the flow.
inline constexpr int kCommAccountModeForm = 25;    // the PIN is typed in the form
inline constexpr int kCommAccountModeKeypad = 26;  // the PIN is typed on the reader's keypad

// Results of the form.
inline constexpr int kWebComOk = 1;
inline constexpr int kWebComCancelled = 2;
inline constexpr int kWebComPinRefused = 105;

// Texts of the form.
inline constexpr char16_t kWebComTemplateCaption[] = u"常用轉入帳號 - 新增";
inline constexpr char16_t kWebComTemplateCountdown[] = u"60 秒後自動登出";
inline constexpr char16_t kWebComCountdownSuffix[] = u" 秒後自動登出";  // after "%3d"
inline constexpr char16_t kWebComTimedOut[] = u"交易時間逾時，請重新執行交易 !";
inline constexpr char16_t kWebComCipherError[] = u"加密資料錯誤";
inline constexpr char16_t kWebComMustBeDigits[] = u"必須為數字";
// "第%d項之預設值錯誤,忽略" and "請輸入第 %d 項資料", split around the field number.
inline constexpr char16_t kWebComBadDefaultBefore[] = u"第";
inline constexpr char16_t kWebComBadDefaultAfter[] = u"項之預設值錯誤,忽略";
inline constexpr char16_t kWebComEnterItemBefore[] = u"請輸入第 ";
inline constexpr char16_t kWebComEnterItemAfter[] = u" 項資料";

}  // namespace varnok64
