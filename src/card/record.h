#pragma once
// Record writing: the page builds the data of a TAC-protected card command
// itself; the control confirms with the customer, verifies the PIN (or lets
// the keypad reader collect it), sends the command and reads SNUM and TAC.

#include <cstdint>

#include "base/customer_ui.h"
#include "base/types.h"
#include "reader/reader_session.h"

namespace varnok64 {

inline constexpr std::size_t kMaxApduCmdChars = 128;

// Sends 00 E2 P1 P2 Lc data 00. p1p2: four hexadecimal characters; length:
// the length of pApduCmd. 0 (snum, tac set), 0x2003, 0x2002, 0x2001 for a
// P1P2 text that is not hexadecimal, or the card's status / PC/SC code.
int32_t WriteRecordCommand(ReaderSlot slot, WStringView p1p2, std::size_t length, const Bstr& pApduCmd,
                           WString& snum, WString& tac);

// Result fields written by the record methods.
struct RecordFields {
  WString& snum;
  WString& tac;
  WString& issuer;
  WString& remark;
  WString& account;
};

// WriteRecordWithSNUMTAC (pPassword given) and WriteRecordWithSNUMTACSnd
// (keypad: pass withPassword = false).
int32_t WriteRecordWithSnumTac(CustomerUi& ui, const Bstr& pApduCmd, const Bstr& pReaderName,
                               const Bstr& pPassword, const Bstr& pShowMsg, bool withPassword,
                               RecordFields& out);

}  // namespace varnok64
