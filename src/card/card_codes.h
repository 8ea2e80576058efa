#pragma once
// Result codes of the card operations, returned unchanged by the automation
// methods. Card status words other than 90 00 travel as SW1*256+SW2, PC/SC
// errors as negative values, -1 when the reader session is not available.

#include <cstdint>

namespace varnok64 {

constexpr int32_t kCardOk = 0;
constexpr int32_t kCardVerifyOtherStatus = 1;  // VERIFY answered a status other than 6620 and 6608
constexpr int32_t kCardBadArgument =
    0x2001;  // 8193: character not allowed, or a PIN block/work buffer failed
constexpr int32_t kCardWrongLength = 0x2002;       // 8194: an argument has the wrong length
constexpr int32_t kCardMissingArgument = 0x2003;   // 8195: a required argument is missing
constexpr int32_t kCardSelectFailed = 0x5001;      // 20481: SELECT of the application or of a file failed
constexpr int32_t kCardReadRecordFailed = 0x5002;  // 20482: READ RECORD of an account record failed
constexpr int32_t kCardPinBlocked = 0x5004;        // 20484: VERIFY answered 6608
constexpr int32_t kCardPinWrong = 0x5005;          // 20485: VERIFY answered 6620
constexpr int32_t kCardTransaction6610 = 0x5006;   // 20486: the transaction command answered 6610
constexpr int32_t kCardCancelled =
    0x5114;  // 20756: confirmation cancelled or timed out; transaction answered 69F0
constexpr int32_t kCardAccountMismatch = 0x5115;      // 20757: account differs from the message or the card
constexpr int32_t kCardSecondValueMismatch = 0x5116;  // 20758: amount or transfer-in account differs
constexpr int32_t kCardTransactionFailed = -1;  // 0xFFFFFFFF: any other failure of the transaction command

// Card status words the operations judge.
constexpr int32_t kSwOk = 0x9000;
constexpr int32_t kSwVerifyBlocked = 0x6608;
constexpr int32_t kSwVerifyWrong = 0x6620;
constexpr int32_t kSwTransaction6610 = 0x6610;
constexpr int32_t kSwTransaction69F0 = 0x69F0;

// CardTransmit gives 0 for 90 00; the card layer takes 0x9000 as success too.
constexpr bool CardSucceeded(int32_t result) { return result == kCardOk || result == kSwOk; }

}  // namespace varnok64
