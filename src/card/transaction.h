#pragma once
// The TAC-protected account transactions: the four cores (inquiry, transfer,
// payment, debit) that send one 00 E2 10 80 command, and the flows of the
// twenty automation methods around them.

#include <cstdint>

#include "base/clock.h"
#include "base/customer_ui.h"
#include "base/types.h"
#include "reader/reader_session.h"

namespace varnok64 {

// The seven transaction result fields of the control state.
struct TransactionFields {
  WString& pcode;
  WString& snum;
  WString& tac;
  WString& dateTime;
  WString& issuer;
  WString& remark;
  WString& account;
};

inline constexpr char16_t kKeypadTransactionMessage[] =
    u"請於晶片讀卡機上確認各項輸入資料，再輸入晶片密碼後，按下『確認』鍵";

// Local time as "%Y%m%d%H%M%S".
WString TransactionTimestamp(Clock& clock);

// SNUM and TAC of an answer (data part, at least 19 bytes, zero beyond the
// card's data): SNUM = bytes 1..8 up to a zero byte; TAC = bytes 11..18 as
// upper-case hexadecimal.
void ParseSnumTac(const std::uint8_t* answer, WString& snum, WString& tac);

// The cores. They neither select the application nor verify a PIN.
int32_t InquiryTransaction(ReaderSlot slot, const Bstr& pPCode, const Bstr& pFdChkCode,
                           const Bstr& pAccountNumber, TransactionFields& out);
// longImportAccount: the plain AccountTransfer takes 16 or more characters
// of pImprtAccnt and sends the first 16.
int32_t TransferTransaction(ReaderSlot slot, Clock& clock, const Bstr& pPCode, const Bstr& pFdid,
                            const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pImprtAccnt,
                            const Bstr& pAccount, TransactionFields& out, bool longImportAccount = false);
int32_t PaymentTransaction(ReaderSlot slot, Clock& clock, const Bstr& pPCode, const Bstr& pFdid,
                           const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pPaymentType,
                           const Bstr& pCancelNo, const Bstr& pAccount, TransactionFields& out);
int32_t DebitTransaction(ReaderSlot slot, Clock& clock, const Bstr& pPCode, const Bstr& pFdid,
                         const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pAccount,
                         TransactionFields& out);

// How a by-name method obtains the PIN and the customer's consent.
enum class PinEntry {
  Password,  // Ex: the page's pPassword is verified
  Keypad,    // Snd and SndEx: the reader collects it; no VERIFY
  None,      // inquiry without PIN
};

// The arguments of one transaction method, as the page passed them.
struct TransactionArgs {
  Bstr pPCode, pFdid, pFdChkCode, pMoney, pImprtAccnt, pAccount, pAccountNumber, pPaymentType, pCancelNo;
  Bstr pReaderName, pPassword, pShowMsg;
};

enum class TransactionKind { Inquiry, Transfer, Payment, PayTax, Withdraw };

// Everything a by-name method needs around its core.
struct TransactionEnv {
  CustomerUi& ui;
  Clock& clock;
};

// The by-name methods (AccountXxxEx, AccountXxxSnd, AccountXxxSndEx except
// AccountInquirySnd): open the reader, confirm, select, verify, run the core,
// close. withDialog selects Ex/SndEx; pin selects Ex vs. Snd.
int32_t RunByNameTransaction(TransactionEnv env, TransactionKind kind, PinEntry pin, bool withDialog,
                             const TransactionArgs& args, TransactionFields& out);

// The confirmation dialog mode of a by-name method.
int TransactionDialogMode(TransactionKind kind, PinEntry pin, const Bstr& pMoney);

// AccountInquirySnd: on the connected slot, select and inquire.
int32_t InquirySndOnSlot(CustomerUi& ui, ReaderSlot slot, const TransactionArgs& args,
                         TransactionFields& out);

}  // namespace varnok64
