/*
 * Runs the inquiry, transfer, payment, tax-payment and withdrawal transactions as one CLA 00 INS
 * E2 P1 10 P2 80 command whose data is a fixed layout of argument characters. Each core checks its
 * arguments through an ArgList, lays them out with DataBuilder and hands them to SendTransaction.
 * SendTransaction maps the status and fills TransactionFields from the answer.
 * RunByNameTransaction wraps a core in a full reader session: checks, connect, optional
 * confirmation dialog, SELECT, PIN step, core, close. InquirySndOnSlot runs the inquiry on a slot
 * the caller already holds.
 */
#include "card/transaction.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include "base/secure_buffer.h"
#include "card/card_codes.h"
#include "card/card_commands.h"
#include "card/pin.h"
#include "card/try_firm.h"
#include "crypto/encoding.h"

namespace varnok64 {
namespace {

constexpr std::uint8_t kTxCla = 0x00, kTxIns = 0xE2, kTxP1 = 0x10, kTxP2 = 0x80;

// Holds a pointer to the caller's argument, so an ArgList is only valid while the parameters it
// was built from still exist.
struct Arg {
  const Bstr* value;
  std::size_t length;
  bool orLonger = false;  // the length is a minimum
};

using ArgList = std::vector<Arg>;

// Presence of every argument first (0x2003), then the lengths in order (0x2002).
int32_t CheckArgs(const ArgList& args) {
  // Presence is checked for every argument before any length is, so a missing last argument wins
  // over a wrong-length first one.
  for (const Arg& a : args) {
    if (!*a.value) return kCardMissingArgument;
  }
  for (const Arg& a : args) {
    std::size_t size = (*a.value)->size();
    // The length must match exactly unless orLonger is set. With orLonger, a 20-character import
    // account passes and a 15-character one fails.
    if (a.orLonger ? size < a.length : size != a.length) return kCardWrongLength;
  }
  return kCardOk;
}

// The transaction arguments of each core with their lengths, in the order
// they are checked.
ArgList InquiryArgs(const Bstr& pPCode, const Bstr& pFdChkCode, const Bstr& pAccountNumber) {
  return {{&pPCode, 4}, {&pFdChkCode, 8}, {&pAccountNumber, 16}};
}

ArgList TransferArgs(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney,
                     const Bstr& pImprtAccnt, const Bstr& pAccount, bool longImportAccount) {
  return {{&pPCode, 4},   {&pFdid, 8}, {&pFdChkCode, 8}, {&pMoney, 14}, {&pImprtAccnt, 16, longImportAccount},
          {&pAccount, 16}};
}

ArgList PaymentArgs(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney,
                    const Bstr& pPaymentType, const Bstr& pCancelNo, const Bstr& pAccount) {
  return {{&pPCode, 4},       {&pFdid, 8},      {&pFdChkCode, 8}, {&pMoney, 14},
          {&pPaymentType, 5}, {&pCancelNo, 16}, {&pAccount, 16}};
}

ArgList DebitArgs(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney,
                  const Bstr& pAccount) {
  return {{&pPCode, 4}, {&pFdid, 8}, {&pFdChkCode, 8}, {&pMoney, 14}, {&pAccount, 16}};
}

ArgList ArgsOf(TransactionKind kind, const TransactionArgs& a) {
  switch (kind) {
    case TransactionKind::Inquiry:
      return InquiryArgs(a.pPCode, a.pFdChkCode, a.pAccountNumber);
    case TransactionKind::Transfer:
      // The by-name list passes false, so there the import account must be exactly 16 characters.
      return TransferArgs(a.pPCode, a.pFdid, a.pFdChkCode, a.pMoney, a.pImprtAccnt, a.pAccount, false);
    case TransactionKind::Payment:
      return PaymentArgs(a.pPCode, a.pFdid, a.pFdChkCode, a.pMoney, a.pPaymentType, a.pCancelNo, a.pAccount);
    case TransactionKind::PayTax:
    case TransactionKind::Withdraw:
      return DebitArgs(a.pPCode, a.pFdid, a.pFdChkCode, a.pMoney, a.pAccount);
  }
  // For a kind outside the switch the list is empty, and CheckArgs then returns 0.
  return {};
}

// Lays the fields back to back into a zero-filled buffer (low bytes).
class DataBuilder {
 public:
  explicit DataBuilder(std::size_t size) : data_(size) {}
  // Copies exactly length characters, taking the low byte of each, and advances the write
  // position. text must hold at least length characters, which CheckArgs ensures for the argument
  // fields.
  void Put(WStringView text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) data_[at_ + i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    at_ += length;
  }
  SecureBytes& Data() { return data_; }

 private:
  SecureBytes data_;
  std::size_t at_ = 0;
};

// Sends the transaction command and fills the result fields on success.
int32_t SendTransaction(ReaderSlot slot, SecureBytes& data, const WString& pcode, const WString& timestamp,
                        TransactionFields& out) {
  std::array<std::uint8_t, kTransmitResponseSize> answer{};
  std::uint8_t le = 0x00;
  // Lc is the data size, 28 to 85 bytes for the cores here, so it fits the one-byte field; Le
  // starts at 0x00.
  int32_t rc = CardTransmit(slot, kTxCla, kTxIns, kTxP1, kTxP2, static_cast<std::uint8_t>(data.size()), &le,
                            data.data(), answer);
  if (!CardSucceeded(rc)) {
    // Only two failure statuses get their own codes: 6610 keeps a dedicated code and 69F0 becomes
    // kCardCancelled. Every other failure becomes kCardTransactionFailed, and the result fields
    // stay untouched.
    if (rc == kSwTransaction6610) return kCardTransaction6610;
    if (rc == kSwTransaction69F0) return kCardCancelled;
    return kCardTransactionFailed;
  }
  out.pcode.clear();
  // The PCode is cut to four characters. dateTime receives the same timestamp that went into the
  // command, which is empty for an inquiry.
  out.pcode = pcode.substr(0, 4);
  ParseSnumTac(answer.data(), out.snum, out.tac);
  out.dateTime.clear();
  out.dateTime = timestamp;
  (void)ReadTransactionCardData(slot, out.issuer, out.remark, out.account);
  return kCardOk;
}

void Close(ReaderSlot slot) {
  CardDisconnect(slot);
  ReleaseReaderSession();
}

}  // namespace

WString TransactionTimestamp(Clock& clock) {
  // Converts the injected clock's time to local time. The format yields 14 digits plus the
  // terminator, which fit the 16-byte buffer.
  std::time_t now = std::chrono::system_clock::to_time_t(clock.Now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[16] = {};
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return Widen(text);
}

void ParseSnumTac(const std::uint8_t* answer, WString& snum, WString& tac) {
  snum.clear();
  // SNUM comes from answer bytes 1 to 8, stopping at the first zero byte, with each byte taken as
  // one character. TAC is the 8 bytes starting at offset 11, written as hex text. Bytes 0, 9 and
  // 10 are not read.
  for (std::size_t i = 1; i <= 8 && answer[i] != 0; ++i) snum.push_back(answer[i]);
  tac.clear();
  BytesToWideHex(8, answer + 11, tac);
}

int32_t InquiryTransaction(ReaderSlot slot, const Bstr& pPCode, const Bstr& pFdChkCode,
                           const Bstr& pAccountNumber, TransactionFields& out) {
  if (int32_t rc = CheckArgs(InquiryArgs(pPCode, pFdChkCode, pAccountNumber)); rc != 0) return rc;
  // 28 bytes: PCode 4, check code 8, account 16. There is no timestamp, so dateTime is set to
  // empty on success.
  DataBuilder b(28);
  b.Put(*pPCode, 4);
  b.Put(*pFdChkCode, 8);
  b.Put(*pAccountNumber, 16);
  return SendTransaction(slot, b.Data(), *pPCode, WString(), out);
}

int32_t TransferTransaction(ReaderSlot slot, Clock& clock, const Bstr& pPCode, const Bstr& pFdid,
                            const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pImprtAccnt,
                            const Bstr& pAccount, TransactionFields& out, bool longImportAccount) {
  if (int32_t rc = CheckArgs(
          TransferArgs(pPCode, pFdid, pFdChkCode, pMoney, pImprtAccnt, pAccount, longImportAccount));
      rc != 0) {
    return rc;
  }
  const WString timestamp = TransactionTimestamp(clock);
  // 80 bytes: PCode 4, money 14, Fdid 8, check code 8, timestamp 14, import account 16, account
  // 16. If the import account is longer, only its first 16 characters go out.
  DataBuilder b(80);
  b.Put(*pPCode, 4);
  b.Put(*pMoney, 14);
  b.Put(*pFdid, 8);
  b.Put(*pFdChkCode, 8);
  b.Put(timestamp, 14);
  b.Put(*pImprtAccnt, 16);
  b.Put(*pAccount, 16);
  return SendTransaction(slot, b.Data(), *pPCode, timestamp, out);
}

int32_t PaymentTransaction(ReaderSlot slot, Clock& clock, const Bstr& pPCode, const Bstr& pFdid,
                           const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pPaymentType,
                           const Bstr& pCancelNo, const Bstr& pAccount, TransactionFields& out) {
  if (int32_t rc =
          CheckArgs(PaymentArgs(pPCode, pFdid, pFdChkCode, pMoney, pPaymentType, pCancelNo, pAccount));
      rc != 0) {
    return rc;
  }
  const WString timestamp = TransactionTimestamp(clock);
  // 85 bytes. The account is written before the cancel number, the reverse of the check order, and
  // the payment type takes 5 bytes.
  DataBuilder b(85);
  b.Put(*pPCode, 4);
  b.Put(*pMoney, 14);
  b.Put(*pFdid, 8);
  b.Put(*pFdChkCode, 8);
  b.Put(timestamp, 14);
  b.Put(*pPaymentType, 5);
  b.Put(*pAccount, 16);
  b.Put(*pCancelNo, 16);
  return SendTransaction(slot, b.Data(), *pPCode, timestamp, out);
}

int32_t DebitTransaction(ReaderSlot slot, Clock& clock, const Bstr& pPCode, const Bstr& pFdid,
                         const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pAccount,
                         TransactionFields& out) {
  if (int32_t rc = CheckArgs(DebitArgs(pPCode, pFdid, pFdChkCode, pMoney, pAccount)); rc != 0) return rc;
  const WString timestamp = TransactionTimestamp(clock);
  // 64 bytes, the transfer layout without the import account; PayTax and Withdraw both use it.
  DataBuilder b(64);
  b.Put(*pPCode, 4);
  b.Put(*pMoney, 14);
  b.Put(*pFdid, 8);
  b.Put(*pFdChkCode, 8);
  b.Put(timestamp, 14);
  b.Put(*pAccount, 16);
  return SendTransaction(slot, b.Data(), *pPCode, timestamp, out);
}

int TransactionDialogMode(TransactionKind kind, PinEntry pin, const Bstr& pMoney) {
  // Both PinEntry::Keypad and PinEntry::None count as keypad entry here.
  const bool keypad = pin != PinEntry::Password;
  switch (kind) {
    case TransactionKind::Inquiry:
      return keypad ? 13 : 12;
    case TransactionKind::Transfer:
      return keypad ? 8 : 3;
    case TransactionKind::Payment:
      return keypad ? 6 : 1;
    case TransactionKind::PayTax:
      return keypad ? 7 : 2;
    case TransactionKind::Withdraw: {
      // A missing, empty or all-'0' amount such as "00000000000000" counts as zero and picks the
      // other withdrawal mode.
      const bool zero = !pMoney || pMoney->find_first_not_of(u'0') == WString::npos;
      if (keypad) return zero ? 11 : 9;
      return zero ? 10 : 4;
    }
  }
  return 0;
}

namespace {

// Only the transfer, payment and debit cores take the clock, because the inquiry carries no
// timestamp.
int32_t RunCore(TransactionEnv env, TransactionKind kind, ReaderSlot slot, const TransactionArgs& a,
                TransactionFields& out) {
  switch (kind) {
    case TransactionKind::Inquiry:
      return InquiryTransaction(slot, a.pPCode, a.pFdChkCode, a.pAccountNumber, out);
    case TransactionKind::Transfer:
      return TransferTransaction(slot, env.clock, a.pPCode, a.pFdid, a.pFdChkCode, a.pMoney, a.pImprtAccnt,
                                 a.pAccount, out);
    case TransactionKind::Payment:
      return PaymentTransaction(slot, env.clock, a.pPCode, a.pFdid, a.pFdChkCode, a.pMoney, a.pPaymentType,
                                a.pCancelNo, a.pAccount, out);
    case TransactionKind::PayTax:
    case TransactionKind::Withdraw:
      return DebitTransaction(slot, env.clock, a.pPCode, a.pFdid, a.pFdChkCode, a.pMoney, a.pAccount, out);
  }
  return kCardTransactionFailed;
}

// Step 1 of the by-name flow: presence of all the method's arguments, then
// the lengths of the transaction arguments and of the PIN.
int32_t CheckByNameArgs(TransactionKind kind, PinEntry pin, bool withDialog, const TransactionArgs& a) {
  const ArgList fields = ArgsOf(kind, a);
  // The reader name is always required, the password only for PinEntry::Password, and the message
  // only when a dialog is shown; null entries are skipped.
  const Bstr* extras[3] = {&a.pReaderName, pin == PinEntry::Password ? &a.pPassword : nullptr,
                           withDialog ? &a.pShowMsg : nullptr};
  const bool present =
      std::ranges::all_of(fields, [](const Arg& f) { return f.value->has_value(); }) &&
      std::ranges::all_of(extras, [](const Bstr* e) { return e == nullptr || e->has_value(); });
  if (!present) return kCardMissingArgument;
  if (int32_t rc = CheckArgs(fields); rc != 0) return rc;
  // Only the PIN's length is checked here. Its characters are checked later by
  // VerifyPINWithDigits, after the connect and SELECT.
  return pin == PinEntry::Password ? CheckPinLength(a.pPassword) : kCardOk;
}

}  // namespace

int32_t RunByNameTransaction(TransactionEnv env, TransactionKind kind, PinEntry pin, bool withDialog,
                             const TransactionArgs& a, TransactionFields& out) {
  if (kind == TransactionKind::Inquiry && pin == PinEntry::None) {
    // AccountInquirySndEx checks its transaction arguments first, then the
    // reader name (closing the session when it is missing), then the message.
    if (int32_t rc = CheckArgs(ArgsOf(kind, a)); rc != 0) return rc;
    if (!a.pReaderName) {
      // Close is called with slot 0 even though nothing was connected in this call.
      Close(0);
      return kCardMissingArgument;
    }
    if (withDialog && !a.pShowMsg) return kCardMissingArgument;
  } else if (int32_t rc = CheckByNameArgs(kind, pin, withDialog, a); rc != 0) {
    return rc;
  }

  ReaderSlot slot = 0;
  std::string atr;
  // From here on, every failure closes the slot and releases the session before returning.
  if (int32_t rc = ConnectReaderCard(*a.pReaderName, slot, atr); rc != 0) {
    Close(slot);
    return rc;
  }
  if (withDialog) {
    const bool values = kind != TransactionKind::Inquiry;
    // The inquiry's dialog gets no amount or account, and only a transfer passes its import
    // account.
    int32_t rc =
        ConfirmWithTryFirm(env.ui, slot, a.pShowMsg, values ? a.pMoney : Bstr{}, values ? a.pAccount : Bstr{},
                           kind == TransactionKind::Transfer ? a.pImprtAccnt : Bstr{},
                           TransactionDialogMode(kind, pin, a.pMoney));
    // The dialog's own result is returned, not collapsed to kCardCancelled.
    if (rc != kCardOk) {
      Close(slot);
      return rc;
    }
  }
  if (!CardSucceeded(SelectFinancialApp(slot))) {
    Close(slot);
    return kCardSelectFailed;
  }
  if (pin == PinEntry::Password) {
    if (int32_t rc = VerifyPINWithDigits(slot, a.pPassword); rc != 0) {
      Close(slot);
      return rc;
    }
  } else if (pin == PinEntry::Keypad && !withDialog) {
    env.ui.MessageBox(kKeypadTransactionMessage);
  }
  // The wait cursor is on only around the core, is reset whatever the result, and is off before
  // Close.
  env.ui.SetWaitCursor(true);
  int32_t rc = RunCore(env, kind, slot, a, out);
  env.ui.SetWaitCursor(false);
  Close(slot);
  return rc;
}

int32_t InquirySndOnSlot(CustomerUi& ui, ReaderSlot slot, const TransactionArgs& a, TransactionFields& out) {
  // The SELECT comes before the argument checks inside InquiryTransaction, so a bad argument is
  // reported only after it. The slot is neither connected nor closed here.
  if (!CardSucceeded(SelectFinancialApp(slot))) return kCardSelectFailed;
  ui.SetWaitCursor(true);
  int32_t rc = InquiryTransaction(slot, a.pPCode, a.pFdChkCode, a.pAccountNumber, out);
  ui.SetWaitCursor(false);
  return rc;
}

}  // namespace varnok64
