/*
 * Checks PIN arguments, packs a PIN into the 8-byte block and runs the VERIFY and change sequences
 * on a card slot that the caller has already connected. The public operations check their
 * arguments first and may confirm through ConfirmWithTryFirm. They then select the financial
 * application and send either a digit block from BuildPinBlock or a block of filler bytes. Every
 * VERIFY status passes through MapVerifyResult. The Ex and Snd change operations also compare the
 * first account of EF 1001 before touching the PIN.
 */
#include "card/pin.h"

#include "card/card_codes.h"
#include "card/card_commands.h"
#include "card/try_firm.h"

namespace varnok64 {
namespace {

// Filler bytes fill the whole 8-byte block in the keypad forms: 0xFF when verifying, 0xF0 when
// changing.
constexpr std::uint8_t kFillerVerify = 0xFF;
constexpr std::uint8_t kFillerChange = 0xF0;
constexpr int kModeDigits = 0;  // confirmation dialog for the PIN methods with digits
constexpr int kModeKeypad = 5;  // ... and for those with the reader's keypad

// Tests only the low byte of the UTF-16 unit against '0' to '9'; CheckPinCharacters and
// BuildPinBlock both use this test.
bool IsPinDigit(char16_t c) {
  auto low = static_cast<std::uint8_t>(c & 0xFF);
  return low >= '0' && low <= '9';
}

// VERIFY is sent as CLA 00, INS 20, P1 00, P2 10 with the 8-byte block as data; no Le pointer and
// an empty response span are passed, so only the status comes back.
int32_t SendVerify(ReaderSlot slot, const std::uint8_t* block) {
  return CardTransmit(slot, 0x00, 0x20, 0x00, 0x10, kPinBlockSize, nullptr, block, {});
}

// For VerifyPINOnReader the block is eight 0xFF bytes, and its status is mapped exactly like a
// digit VERIFY.
int32_t VerifyFiller(ReaderSlot slot, std::uint8_t filler) {
  std::array<std::uint8_t, kPinBlockSize> block;
  block.fill(filler);
  return MapVerifyResult(SendVerify(slot, block.data()));
}

int32_t SelectPinFile(ReaderSlot slot) { return SelectFile(slot, kFileEF00C2); }

// Step 2 onwards of VerifyPIN, after the argument checks.
int32_t SelectAndVerify(ReaderSlot slot, WStringView pin) {
  // A failing SELECT becomes kCardSelectFailed whatever its status, so VERIFY is only sent once
  // the application is selected.
  if (!CardSucceeded(SelectFinancialApp(slot))) return kCardSelectFailed;
  SecureBytes block;
  if (BuildPinBlock(pin, block) != 0) return kCardBadArgument;
  return MapVerifyResult(SendVerify(slot, block.data()));
}

// Steps 3 to 6 of ChangePIN: VERIFY the old PIN, write the new block.
int32_t VerifyAndWrite(ReaderSlot slot, WStringView oldPin, WStringView newPin) {
  // One buffer serves both PINs; BuildPinBlock refills it with 0xFF before packing, so no nibble
  // of the old PIN survives into the new block.
  SecureBytes block;
  if (BuildPinBlock(oldPin, block) != 0) return kCardBadArgument;
  // The old PIN must pass VERIFY before the PIN file is selected; a wrong or blocked PIN returns
  // the mapped code and nothing is written.
  if (int32_t rc = MapVerifyResult(SendVerify(slot, block.data())); rc != kCardOk) return rc;
  if (!CardSucceeded(SelectPinFile(slot))) return kCardSelectFailed;
  if (BuildPinBlock(newPin, block) != 0) return kCardBadArgument;
  // Writes the new block into the selected PIN file with INS D2, P1 01, P2 04. kSwOk becomes 0,
  // and any other CardTransmit result is returned unchanged rather than mapped.
  int32_t rc = CardTransmit(slot, 0x00, 0xD2, 0x01, 0x04, kPinBlockSize, nullptr, block.data(), {});
  return rc == kSwOk ? kCardOk : rc;
}

// The argument checks of ChangePIN and ChangePINEx: presence, lengths, then
// the characters of the old and of the new PIN.
int32_t CheckPinPair(const Bstr& oldPin, const Bstr& newPin) {
  // Each kind of check runs over both PINs before the next kind starts, so a missing new PIN
  // yields the missing-argument code even when the old PIN is also too short.
  if (int32_t rc = CheckPinPresence(oldPin); rc != 0) return rc;
  if (int32_t rc = CheckPinPresence(newPin); rc != 0) return rc;
  if (int32_t rc = CheckPinLength(oldPin); rc != 0) return rc;
  if (int32_t rc = CheckPinLength(newPin); rc != 0) return rc;
  if (int32_t rc = CheckPinCharacters(oldPin); rc != 0) return rc;
  return CheckPinCharacters(newPin);
}

}  // namespace

int32_t CheckPinPresence(const Bstr& pin) { return pin ? kCardOk : kCardMissingArgument; }

int32_t CheckPinLength(const Bstr& pin) {
  if (!pin) return kCardMissingArgument;
  // Counts UTF-16 units; lengths 6 and 12 pass, while 5 or 13 give kCardWrongLength.
  return (pin->size() < kPinMinLength || pin->size() > kPinMaxLength) ? kCardWrongLength : kCardOk;
}

int32_t CheckPinCharacters(const Bstr& pin) {
  if (!pin) return kCardMissingArgument;
  for (char16_t c : *pin) {
    if (!IsPinDigit(c)) return kCardBadArgument;
  }
  return kCardOk;
}

int32_t CheckPinArgument(const Bstr& pin) {
  if (int32_t rc = CheckPinPresence(pin); rc != 0) return rc;
  if (int32_t rc = CheckPinLength(pin); rc != 0) return rc;
  return CheckPinCharacters(pin);
}

int32_t BuildPinBlock(WStringView pin, SecureBytes& block) {
  // The block is set to 0xFF before any check, so on every error the caller gets eight 0xFF bytes
  // and no digits.
  block.resize(kPinBlockSize);
  for (auto& b : block) b = 0xFF;
  if (pin.size() < kPinMinLength || pin.size() > kPinMaxLength) return kCardBadArgument;
  for (std::size_t i = 0; i < pin.size(); ++i) {
    if (!IsPinDigit(pin[i])) {
      for (auto& b : block) b = 0xFF;
      return kCardBadArgument;
    }
    // An even position sets the high nibble with an F below it, and the following odd position
    // keeps that high nibble and puts its digit in the low one. For "123456", i=0 gives 0x1F, i=1
    // turns it into 0x12, and the block ends up 12 34 56 FF FF FF FF FF. Seven digits would leave
    // 0x7F in byte 3.
    auto digit = static_cast<std::uint8_t>((pin[i] & 0xFF) - '0');
    std::uint8_t& byte = block[i / 2];
    byte = (i % 2 == 0) ? static_cast<std::uint8_t>((digit << 4) | 0x0F)
                        : static_cast<std::uint8_t>((byte & 0xF0) | digit);
  }
  return kCardOk;
}

int32_t MapVerifyResult(int32_t status) {
  if (CardSucceeded(status)) return kCardOk;
  if (status == kSwVerifyWrong) return kCardPinWrong;
  if (status == kSwVerifyBlocked) return kCardPinBlocked;
  return kCardVerifyOtherStatus;
}

int32_t VerifyPINWithDigits(ReaderSlot slot, const Bstr& pin) {
  if (int32_t rc = CheckPinArgument(pin); rc != 0) return rc;
  return SelectAndVerify(slot, *pin);
}

int32_t VerifyPINOnReader(ReaderSlot slot) {
  if (!CardSucceeded(SelectFinancialApp(slot))) return kCardSelectFailed;
  return VerifyFiller(slot, kFillerVerify);
}

int32_t VerifyPINOnReaderClass80(ReaderSlot slot) {
  if (!CardSucceeded(SelectFinancialApp(slot))) return kCardSelectFailed;
  // This form sends CLA 80 VERIFY with Lc 0 and no data, unlike the filler form, and maps its
  // status the same way.
  return MapVerifyResult(CardTransmit(slot, 0x80, 0x20, 0x00, 0x10, 0, nullptr, nullptr, {}));
}

int32_t CheckFirstAccount(ReaderSlot slot, const Bstr& account) {
  // Selects EF 1001 inside the application that the caller has already selected.
  if (!CardSucceeded(SelectFile(slot, kFileEF1001))) return kCardSelectFailed;
  CardResponse response;
  // Reads record 3 expecting 18 bytes, which covers offsets 2 to 17 compared below.
  std::uint8_t le = 0x12;
  int32_t rc = ReadRecord(slot, 3, le, response);
  // A READ RECORD failure returns the raw status before the account argument is even looked at.
  if (!CardSucceeded(rc)) return rc;
  // An account shorter than 16 characters counts as a mismatch; characters after the 16th are not
  // compared.
  if (!account || account->size() < 16) return kCardAccountMismatch;
  // Only ASCII A to Z are folded to lower case, so "ab" on the card matches "AB" in the argument.
  // The argument side uses the low byte of each character.
  auto fold = [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c; };
  for (std::size_t i = 0; i < 16; ++i) {
    if (fold(response[2 + i]) != fold(static_cast<std::uint8_t>((*account)[i] & 0xFF)))
      return kCardAccountMismatch;
  }
  return kCardOk;
}

int32_t VerifyPINOperation(ReaderSlot slot, const Bstr& pPwdStr) {
  return VerifyPINWithDigits(slot, pPwdStr);
}

int32_t VerifyPINExOperation(CustomerUi& ui, ReaderSlot slot, const Bstr& pPwdStr, const Bstr& pShowMsgStr) {
  if (int32_t rc = CheckPinArgument(pPwdStr); rc != 0) return rc;
  if (!pShowMsgStr) return kCardMissingArgument;
  // The PIN is checked before the dialog opens. Any dialog result other than kCardOk is reported
  // as kCardCancelled.
  if (ConfirmWithTryFirm(ui, slot, pShowMsgStr, {}, {}, {}, kModeDigits) != kCardOk) {
    return kCardCancelled;
  }
  return SelectAndVerify(slot, *pPwdStr);
}

int32_t VerifyPINSndOperation(CustomerUi& ui, ReaderSlot slot) {
  // The message box appears before the SELECT, so it is shown even when the card then fails to
  // select.
  ui.MessageBox(kVerifyOnReaderMessage);
  return VerifyPINOnReader(slot);
}

int32_t VerifyPINSndExOperation(CustomerUi& ui, ReaderSlot slot, const Bstr& pShowMsgStr) {
  if (!pShowMsgStr) return kCardMissingArgument;
  if (ConfirmWithTryFirm(ui, slot, pShowMsgStr, {}, {}, {}, kModeKeypad) != kCardOk) {
    return kCardCancelled;
  }
  return VerifyPINOnReader(slot);
}

int32_t ChangePINOperation(ReaderSlot slot, const Bstr& pOldPwdStr, const Bstr& pNewPwdStr) {
  // This form has no dialog and no account comparison: the checks, then SELECT, then VERIFY of the
  // old PIN and the write.
  if (int32_t rc = CheckPinPair(pOldPwdStr, pNewPwdStr); rc != 0) return rc;
  if (!CardSucceeded(SelectFinancialApp(slot))) return kCardSelectFailed;
  return VerifyAndWrite(slot, *pOldPwdStr, *pNewPwdStr);
}

int32_t ChangePINExOperation(CustomerUi& ui, ReaderSlot slot, const Bstr& pOldPwdStr, const Bstr& pNewPwdStr,
                             const Bstr& pShowMsgStr, const Bstr& pAccountNo) {
  // All four arguments must be present before any length or character check runs.
  if (!pOldPwdStr || !pNewPwdStr || !pShowMsgStr || !pAccountNo) return kCardMissingArgument;
  if (int32_t rc = CheckPinPair(pOldPwdStr, pNewPwdStr); rc != 0) return rc;
  if (ConfirmWithTryFirm(ui, slot, pShowMsgStr, {}, {}, {}, kModeDigits) != kCardOk) {
    return kCardCancelled;
  }
  if (!CardSucceeded(SelectFinancialApp(slot))) return kCardSelectFailed;
  // The account is compared after the dialog and SELECT but before the old PIN goes out, so a
  // mismatch sends no VERIFY.
  if (int32_t rc = CheckFirstAccount(slot, pAccountNo); rc != 0) return rc;
  return VerifyAndWrite(slot, *pOldPwdStr, *pNewPwdStr);
}

int32_t ChangePINSndOperation(CustomerUi& ui, ReaderSlot slot, const Bstr& pAccountNo) {
  if (!pAccountNo) return kCardMissingArgument;
  ui.MessageBox(kChangeOnReaderMessage);
  if (!CardSucceeded(SelectFinancialApp(slot))) return kCardSelectFailed;
  if (int32_t rc = CheckFirstAccount(slot, pAccountNo); rc != 0) return rc;
  if (!CardSucceeded(SelectPinFile(slot))) return kCardSelectFailed;
  // The change is sent as a VERIFY whose block is eight 0xF0 bytes, with the PIN file selected
  // rather than the application.
  return VerifyFiller(slot, kFillerChange);
}

int32_t ChangePINSndExOperation(CustomerUi& ui, ReaderSlot slot, const Bstr& pShowMsgStr,
                                const Bstr& pAccountNo) {
  if (!pShowMsgStr || !pAccountNo) return kCardMissingArgument;
  if (ConfirmWithTryFirm(ui, slot, pShowMsgStr, {}, {}, {}, kModeKeypad) != kCardOk) {
    return kCardCancelled;
  }
  if (!CardSucceeded(SelectFinancialApp(slot))) return kCardSelectFailed;
  if (int32_t rc = CheckFirstAccount(slot, pAccountNo); rc != 0) return rc;
  if (!CardSucceeded(SelectPinFile(slot))) return kCardSelectFailed;
  return VerifyFiller(slot, kFillerChange);
}

}  // namespace varnok64
