/*
 * Sends a record command built by the page (CLA 00, INS E2) and returns SNUM and TAC, plus the
 * issuer, remark and first account read afterwards. WriteRecordWithSnumTac owns the whole reader
 * session: connect, confirm, reconnect, select, an optional digit VERIFY, the send through
 * WriteRecordCommand, the card-data read, and a close on every path.
 */
#include "card/record.h"

#include <array>

#include "base/secure_buffer.h"
#include "card/card_codes.h"
#include "card/card_commands.h"
#include "card/pin.h"
#include "card/transaction.h"
#include "card/try_firm.h"
#include "crypto/encoding.h"

namespace varnok64 {
namespace {

constexpr int kRecordDialogMode = 26;
constexpr char16_t kRecordP1P2[] = u"1080";

// Every exit after the first connect attempt goes through here, failed connects included, so the
// reader session is released each time.
void Close(ReaderSlot slot) {
  CardDisconnect(slot);
  ReleaseReaderSession();
}

}  // namespace

int32_t WriteRecordCommand(ReaderSlot slot, WStringView p1p2, std::size_t length, const Bstr& pApduCmd,
                           WString& snum, WString& tac) {
  if (!pApduCmd) return kCardMissingArgument;
  // length must equal the argument's size and be at most 128. P1P2 must be exactly four
  // characters; for example, "1080" gives P1 0x10 and P2 0x80.
  if (p1p2.size() != 4 || length != pApduCmd->size() || length > kMaxApduCmdChars) return kCardWrongLength;
  Bytes p;
  if (WideHexToBytes(4, p1p2.data(), p) != 0 || p.size() != 2) return kCardBadArgument;

  SecureBytes data(kTransmitResponseSize);
  // Only the low byte of each character is sent; the rest of the buffer stays zero.
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>((*pApduCmd)[i] & 0xFF);
  std::array<std::uint8_t, kTransmitResponseSize> answer{};
  std::uint8_t le = 0x00;
  int32_t rc =
      CardTransmit(slot, 0x00, 0xE2, p[0], p[1], static_cast<std::uint8_t>(length), &le, data.data(), answer);
  if (!CardSucceeded(rc)) return rc;
  ParseSnumTac(answer.data(), snum, tac);
  return kCardOk;
}

int32_t WriteRecordWithSnumTac(CustomerUi& ui, const Bstr& pApduCmd, const Bstr& pReaderName,
                               const Bstr& pPassword, const Bstr& pShowMsg, bool withPassword,
                               RecordFields& out) {
  if (!pApduCmd || !pReaderName || !pShowMsg || (withPassword && !pPassword)) return kCardMissingArgument;
  if (pApduCmd->size() > kMaxApduCmdChars) return kCardWrongLength;

  ReaderSlot slot = 0;
  std::string atr;
  if (int32_t rc = ConnectReaderCard(*pReaderName, slot, atr); rc != 0) {
    Close(slot);
    return rc;
  }
  // A dialog result other than kCardOk is returned as it is, not turned into kCardCancelled.
  if (int32_t rc = ConfirmWithTryFirm(ui, slot, pShowMsg, {}, {}, {}, kRecordDialogMode); rc != kCardOk) {
    Close(slot);
    return rc;
  }
  // The card was taken out and put back during the dialog: connect afresh.
  slot = 0;
  if (int32_t rc = ConnectReaderCard(*pReaderName, slot, atr); rc != 0) {
    Close(slot);
    return rc;
  }
  if (!CardSucceeded(SelectFinancialApp(slot))) {
    Close(slot);
    return kCardSelectFailed;
  }
  if (withPassword) {
    if (int32_t rc = VerifyPINWithDigits(slot, pPassword); rc != 0) {
      Close(slot);
      return rc;
    }
  }
  ui.SetWaitCursor(true);
  int32_t rc = WriteRecordCommand(slot, kRecordP1P2, pApduCmd->size(), pApduCmd, out.snum, out.tac);
  // The card-data read is best effort: its status is ignored, and the write's result alone decides
  // the return value.
  if (rc == kCardOk) (void)ReadTransactionCardData(slot, out.issuer, out.remark, out.account);
  ui.SetWaitCursor(false);
  Close(slot);
  return rc;
}

}  // namespace varnok64
