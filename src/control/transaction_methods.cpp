// The twenty account transaction methods and the two record-writing methods:
// thin handlers over the transaction and record operations. The plain
// methods work on the connected card (m_hCard); the others open the reader
// named by the page and close it again.

#include "base/clock.h"
#include "card/record.h"
#include "card/transaction.h"
#include "control/dispatch.h"
#include "control/varnok64_ctrl.h"

namespace varnok64 {

// RegisterTransactionMethods calls this first, so the PIN methods enter the table before the
// transaction ones.
void RegisterPinMethods(HandlerTable& table);

namespace {

// The braced list fills TransactionFields by position, so the order of the seven members decides
// which result each one receives. RunTransfer builds the same list in the same order.
TransactionFields Fields(CVarnok64Ctrl& c) {
  return {c.m_strRespPCode,         c.m_strRespSNUM,          c.m_strRespTAC,           c.m_strRespDateTime,
          c.m_strTransactionIssuer, c.m_strTransactionRemark, c.m_strTransactionAccount};
}

// Only the three inquiry fields are set; every other TransactionArgs field keeps its default.
TransactionArgs Inquiry(const Bstr& pPCode, const Bstr& pFdChkCode, const Bstr& pAccountNumber) {
  TransactionArgs a;
  a.pPCode = pPCode;
  a.pFdChkCode = pFdChkCode;
  a.pAccountNumber = pAccountNumber;
  return a;
}

// These five fields serve pay-tax and withdraw directly, and they are the base that Transfer and
// Payment extend.
TransactionArgs Debit(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney,
                      const Bstr& pAccount) {
  TransactionArgs a;
  a.pPCode = pPCode;
  a.pFdid = pFdid;
  a.pFdChkCode = pFdChkCode;
  a.pMoney = pMoney;
  a.pAccount = pAccount;
  return a;
}

// A transfer is a debit plus the import account.
TransactionArgs Transfer(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney,
                         const Bstr& pImprtAccnt, const Bstr& pAccount) {
  TransactionArgs a = Debit(pPCode, pFdid, pFdChkCode, pMoney, pAccount);
  a.pImprtAccnt = pImprtAccnt;
  return a;
}

// A payment is a debit plus a payment type and a cancel number.
TransactionArgs Payment(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney,
                        const Bstr& pPaymentType, const Bstr& pCancelNo, const Bstr& pAccount) {
  TransactionArgs a = Debit(pPCode, pFdid, pFdChkCode, pMoney, pAccount);
  a.pPaymentType = pPaymentType;
  a.pCancelNo = pCancelNo;
  return a;
}

// A null m_pClock falls back to SystemClock::Instance(); a clock set on the control replaces it
// for every dated operation in this file.
Clock& ClockOrSystem(Clock* clock) { return clock != nullptr ? *clock : SystemClock::Instance(); }

// Takes the args by value and returns them, so it wraps any of the builders above. A {} argument
// passes an empty Bstr for that field.
TransactionArgs WithReader(TransactionArgs a, const Bstr& pReaderName, const Bstr& pPassword,
                           const Bstr& pShowMsg) {
  a.pReaderName = pReaderName;
  a.pPassword = pPassword;
  a.pShowMsg = pShowMsg;
  return a;
}

}  // namespace

// A by-name method: host page check, customer interface, then the flow.
#define VARNOK64_BY_NAME(kind, pin, dialog, args)                                                         \
  do {                                                                                                    \
    if (int32_t host = CheckHostSite(); host != 0) return host;                                           \
    if (m_pCustomerUi == nullptr) return kNoCustomerUi;                                                   \
    TransactionFields out = Fields(*this);                                                                \
    return RunByNameTransaction({*m_pCustomerUi, ClockOrSystem(m_pClock)}, kind, pin, dialog, args, out); \
  } while (false)

// --- Inquiry -----------------------------------------------------------------

int32_t CVarnok64Ctrl::AccountInquiry(const Bstr& pPCode, const Bstr& pFdChkCode,
                                      const Bstr& pAccountNumber) {
  // The plain methods skip both the host-page check and the customer-interface check and work on
  // m_hCard directly.
  TransactionFields out = Fields(*this);
  return InquiryTransaction(m_hCard, pPCode, pFdChkCode, pAccountNumber, out);
}

int32_t CVarnok64Ctrl::AccountInquiryEx(const Bstr& pPCode, const Bstr& pFdChkCode,
                                        const Bstr& pAccountNumber, const Bstr& pReaderName,
                                        const Bstr& pPassword, const Bstr& pShowMsg) {
  // Ex variants ask for a typed password (PinEntry::Password) and show the dialog; the page
  // supplies the reader, password and message.
  VARNOK64_BY_NAME(TransactionKind::Inquiry, PinEntry::Password, true,
                   WithReader(Inquiry(pPCode, pFdChkCode, pAccountNumber), pReaderName, pPassword, pShowMsg));
}

int32_t CVarnok64Ctrl::AccountInquirySnd(const Bstr& pPCode, const Bstr& pFdChkCode,
                                         const Bstr& pAccountNumber, const Bstr& pReaderName) {
  (void)pReaderName;  // works on the connected card
  // This one needs a customer interface, unlike the other plain methods, but it makes no host-page
  // check.
  if (m_pCustomerUi == nullptr) return kNoCustomerUi;
  TransactionFields out = Fields(*this);
  // Runs on m_hCard rather than opening a reader by name.
  return InquirySndOnSlot(*m_pCustomerUi, m_hCard, Inquiry(pPCode, pFdChkCode, pAccountNumber), out);
}

int32_t CVarnok64Ctrl::AccountInquirySndEx(const Bstr& pPCode, const Bstr& pFdChkCode,
                                           const Bstr& pAccountNumber, const Bstr& pReaderName,
                                           const Bstr& pShowMsg) {
  // The inquiry SndEx asks for no PIN at all (PinEntry::None), so the password slot is {}.
  VARNOK64_BY_NAME(TransactionKind::Inquiry, PinEntry::None, true,
                   WithReader(Inquiry(pPCode, pFdChkCode, pAccountNumber), pReaderName, {}, pShowMsg));
}

// --- Transfer ----------------------------------------------------------------

int32_t CVarnok64Ctrl::AccountTransfer(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                       const Bstr& pMoney, const Bstr& pImprtAccnt, const Bstr& pAccount) {
  TransactionFields out = Fields(*this);
  // Only this plain method passes longImportAccount=true; the other plain handlers take no such
  // flag.
  return TransferTransaction(m_hCard, ClockOrSystem(m_pClock), pPCode, pFdid, pFdChkCode, pMoney, pImprtAccnt,
                             pAccount, out, /*longImportAccount=*/true);
}

int32_t CVarnok64Ctrl::AccountTransferEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                         const Bstr& pMoney, const Bstr& pImprtAccnt, const Bstr& pAccount,
                                         const Bstr& pReaderName, const Bstr& pPassword,
                                         const Bstr& pShowMsg) {
  // The same Ex pattern as the inquiry: password entry, dialog shown, and reader, password and
  // message from the page.
  VARNOK64_BY_NAME(TransactionKind::Transfer, PinEntry::Password, true,
                   WithReader(Transfer(pPCode, pFdid, pFdChkCode, pMoney, pImprtAccnt, pAccount), pReaderName,
                              pPassword, pShowMsg));
}

int32_t CVarnok64Ctrl::AccountTransferSnd(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                          const Bstr& pMoney, const Bstr& pImprtAccnt, const Bstr& pAccount,
                                          const Bstr& pReaderName) {
  // Snd variants take the PIN on the keypad, show no dialog, and pass {} for both password and
  // message.
  VARNOK64_BY_NAME(
      TransactionKind::Transfer, PinEntry::Keypad, false,
      WithReader(Transfer(pPCode, pFdid, pFdChkCode, pMoney, pImprtAccnt, pAccount), pReaderName, {}, {}));
}

int32_t CVarnok64Ctrl::AccountTransferSndEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                            const Bstr& pMoney, const Bstr& pImprtAccnt, const Bstr& pAccount,
                                            const Bstr& pReaderName, const Bstr& pShowMsg) {
  // SndEx differs from Snd only by showing the dialog and passing the page's message.
  VARNOK64_BY_NAME(TransactionKind::Transfer, PinEntry::Keypad, true,
                   WithReader(Transfer(pPCode, pFdid, pFdChkCode, pMoney, pImprtAccnt, pAccount), pReaderName,
                              {}, pShowMsg));
}

// --- Payment -----------------------------------------------------------------

int32_t CVarnok64Ctrl::AccountPayment(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                      const Bstr& pMoney, const Bstr& pPaymentType, const Bstr& pCancelNo,
                                      const Bstr& pAccount) {
  TransactionFields out = Fields(*this);
  // The payment type and cancel number reach the card only through this call and the Payment
  // builder.
  return PaymentTransaction(m_hCard, ClockOrSystem(m_pClock), pPCode, pFdid, pFdChkCode, pMoney, pPaymentType,
                            pCancelNo, pAccount, out);
}

int32_t CVarnok64Ctrl::AccountPaymentEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                        const Bstr& pMoney, const Bstr& pPaymentType, const Bstr& pCancelNo,
                                        const Bstr& pAccount, const Bstr& pReaderName, const Bstr& pPassword,
                                        const Bstr& pShowMsg) {
  // Payment Ex, built like the transfer Ex with Payment args.
  VARNOK64_BY_NAME(TransactionKind::Payment, PinEntry::Password, true,
                   WithReader(Payment(pPCode, pFdid, pFdChkCode, pMoney, pPaymentType, pCancelNo, pAccount),
                              pReaderName, pPassword, pShowMsg));
}

int32_t CVarnok64Ctrl::AccountPaymentSnd(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                         const Bstr& pMoney, const Bstr& pPaymentType, const Bstr& pCancelNo,
                                         const Bstr& pAccount, const Bstr& pReaderName) {
  // Payment Snd: keypad entry, no dialog, empty password and message.
  VARNOK64_BY_NAME(TransactionKind::Payment, PinEntry::Keypad, false,
                   WithReader(Payment(pPCode, pFdid, pFdChkCode, pMoney, pPaymentType, pCancelNo, pAccount),
                              pReaderName, {}, {}));
}

int32_t CVarnok64Ctrl::AccountPaymentSndEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                           const Bstr& pMoney, const Bstr& pPaymentType,
                                           const Bstr& pCancelNo, const Bstr& pAccount,
                                           const Bstr& pReaderName, const Bstr& pShowMsg) {
  // Payment SndEx: keypad entry with the dialog and the page's message.
  VARNOK64_BY_NAME(TransactionKind::Payment, PinEntry::Keypad, true,
                   WithReader(Payment(pPCode, pFdid, pFdChkCode, pMoney, pPaymentType, pCancelNo, pAccount),
                              pReaderName, {}, pShowMsg));
}

// --- Tax payment and withdrawal (one debit operation) -------------------------

int32_t CVarnok64Ctrl::AccountPayTax(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                     const Bstr& pMoney, const Bstr& pAccount) {
  TransactionFields out = Fields(*this);
  // Tax payment uses DebitTransaction on the connected card.
  return DebitTransaction(m_hCard, ClockOrSystem(m_pClock), pPCode, pFdid, pFdChkCode, pMoney, pAccount, out);
}

int32_t CVarnok64Ctrl::AccountWithdraw(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                       const Bstr& pMoney, const Bstr& pAccount) {
  // Plain withdraw forwards to AccountPayTax, so the two run the same debit; changing one changes
  // both.
  return AccountPayTax(pPCode, pFdid, pFdChkCode, pMoney, pAccount);
}

int32_t CVarnok64Ctrl::AccountPayTaxEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                       const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName,
                                       const Bstr& pPassword, const Bstr& pShowMsg) {
  // TransactionKind::PayTax selects the tax flow for this debit.
  VARNOK64_BY_NAME(
      TransactionKind::PayTax, PinEntry::Password, true,
      WithReader(Debit(pPCode, pFdid, pFdChkCode, pMoney, pAccount), pReaderName, pPassword, pShowMsg));
}

int32_t CVarnok64Ctrl::AccountPayTaxSnd(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                        const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName) {
  // Pay-tax Snd: keypad entry, no dialog, with {} for password and message.
  VARNOK64_BY_NAME(TransactionKind::PayTax, PinEntry::Keypad, false,
                   WithReader(Debit(pPCode, pFdid, pFdChkCode, pMoney, pAccount), pReaderName, {}, {}));
}

int32_t CVarnok64Ctrl::AccountWithdrawSnd(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                          const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName) {
  // This forwards to AccountPayTaxSnd and so runs with TransactionKind::PayTax. The Ex and SndEx
  // withdraw methods below pass TransactionKind::Withdraw instead.
  return AccountPayTaxSnd(pPCode, pFdid, pFdChkCode, pMoney, pAccount, pReaderName);
}

int32_t CVarnok64Ctrl::AccountPayTaxSndEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                          const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName,
                                          const Bstr& pShowMsg) {
  // Pay-tax SndEx: keypad entry, dialog shown, message from the page.
  VARNOK64_BY_NAME(TransactionKind::PayTax, PinEntry::Keypad, true,
                   WithReader(Debit(pPCode, pFdid, pFdChkCode, pMoney, pAccount), pReaderName, {}, pShowMsg));
}

int32_t CVarnok64Ctrl::AccountWithdrawEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                         const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName,
                                         const Bstr& pPassword, const Bstr& pShowMsg) {
  // Withdraw Ex builds the same Debit args but with TransactionKind::Withdraw.
  VARNOK64_BY_NAME(
      TransactionKind::Withdraw, PinEntry::Password, true,
      WithReader(Debit(pPCode, pFdid, pFdChkCode, pMoney, pAccount), pReaderName, pPassword, pShowMsg));
}

int32_t CVarnok64Ctrl::AccountWithdrawSndEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                            const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName,
                                            const Bstr& pShowMsg) {
  // Withdraw SndEx: keypad entry with the dialog and TransactionKind::Withdraw.
  VARNOK64_BY_NAME(TransactionKind::Withdraw, PinEntry::Keypad, true,
                   WithReader(Debit(pPCode, pFdid, pFdChkCode, pMoney, pAccount), pReaderName, {}, pShowMsg));
}

// --- Record writing ------------------------------------------------------------

int32_t CVarnok64Ctrl::WriteRecordWithSNUMTAC(const Bstr& pReaderName, const Bstr& pApduCmd,
                                              const Bstr& pShowMsg, const Bstr& pPassword) {
  // A nonzero host-page result is returned unchanged, before the customer interface is checked.
  if (int32_t host = CheckHostSite(); host != 0) return host;
  if (m_pCustomerUi == nullptr) return kNoCustomerUi;
  // RecordFields takes five members by position and leaves out the PCode and date-time fields that
  // TransactionFields has.
  RecordFields out{m_strRespSNUM, m_strRespTAC, m_strTransactionIssuer, m_strTransactionRemark,
                   m_strTransactionAccount};
  // The true flag goes with a page-supplied password; the Snd variant below passes false and no
  // password.
  return WriteRecordWithSnumTac(*m_pCustomerUi, pApduCmd, pReaderName, pPassword, pShowMsg, true, out);
}

int32_t CVarnok64Ctrl::WriteRecordWithSNUMTACSnd(const Bstr& pReaderName, const Bstr& pApduCmd,
                                                 const Bstr& pShowMsg) {
  if (int32_t host = CheckHostSite(); host != 0) return host;
  if (m_pCustomerUi == nullptr) return kNoCustomerUi;
  RecordFields out{m_strRespSNUM, m_strRespTAC, m_strTransactionIssuer, m_strTransactionRemark,
                   m_strTransactionAccount};
  // No password is passed ({}), and false selects the other mode of WriteRecordWithSnumTac.
  return WriteRecordWithSnumTac(*m_pCustomerUi, pApduCmd, pReaderName, {}, pShowMsg, false, out);
}

// This lists twenty-two methods of this file after the PIN methods; a method left out of this list
// is not entered by this function.
void RegisterTransactionMethods(HandlerTable& table) {
  RegisterPinMethods(table);
  VARNOK64_BIND(table, AccountInquiry);
  VARNOK64_BIND(table, AccountInquiryEx);
  VARNOK64_BIND(table, AccountInquirySnd);
  VARNOK64_BIND(table, AccountInquirySndEx);
  VARNOK64_BIND(table, AccountTransfer);
  VARNOK64_BIND(table, AccountTransferEx);
  VARNOK64_BIND(table, AccountTransferSnd);
  VARNOK64_BIND(table, AccountTransferSndEx);
  VARNOK64_BIND(table, AccountPayment);
  VARNOK64_BIND(table, AccountPaymentEx);
  VARNOK64_BIND(table, AccountPaymentSnd);
  VARNOK64_BIND(table, AccountPaymentSndEx);
  VARNOK64_BIND(table, AccountPayTax);
  VARNOK64_BIND(table, AccountPayTaxEx);
  VARNOK64_BIND(table, AccountPayTaxSnd);
  VARNOK64_BIND(table, AccountPayTaxSndEx);
  VARNOK64_BIND(table, AccountWithdraw);
  VARNOK64_BIND(table, AccountWithdrawEx);
  VARNOK64_BIND(table, AccountWithdrawSnd);
  VARNOK64_BIND(table, AccountWithdrawSndEx);
  VARNOK64_BIND(table, WriteRecordWithSNUMTAC);
  VARNOK64_BIND(table, WriteRecordWithSNUMTACSnd);
}

}  // namespace varnok64
