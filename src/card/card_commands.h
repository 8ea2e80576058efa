#pragma once
// The card command layer: the financial application's commands (SELECT, READ
// RECORD, READ BINARY) and the reads of the card data behind the card-data
// methods and after every TAC-protected command. Every command goes to the
// card through CardTransmit or CardReadAllRecords of the reader session.
//
// Results follow the card result codes (card/card_codes.h); where an operation
// returns "the status" it is the CardTransmit result unchanged.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/types.h"
#include "reader/reader_session.h"

namespace varnok64 {

// Application identifier of the financial application.
inline constexpr std::array<std::uint8_t, 8> kFinancialAppId = {0xA0, 0x00, 0x00, 0x01,
                                                                0x72, 0x95, 0x00, 0x01};

// Elementary files.
constexpr std::uint16_t kFileEF1001 = 0x1001;  // issuer, remark, accounts
constexpr std::uint16_t kFileEF1002 = 0x1002;  // further entries
constexpr std::uint16_t kFileEF00C2 = 0x00C2;  // PIN record

constexpr std::uint8_t kClaIso = 0x00;
constexpr std::uint8_t kInsSelect = 0xA4;
constexpr std::uint8_t kInsReadRecord = 0xB2;
constexpr std::uint8_t kInsReadBinary = 0xB0;

// A response area of the size CardTransmit fills; wiped when it goes.
class CardResponse {
 public:
  CardResponse() = default;
  ~CardResponse();
  CardResponse(const CardResponse&) = delete;
  CardResponse& operator=(const CardResponse&) = delete;
  void Clear();
  std::span<std::uint8_t> span() { return bytes_; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return kTransmitResponseSize; }

 private:
  std::array<std::uint8_t, kTransmitResponseSize> bytes_{};
};

// SELECT of the financial application (Le 00). Returns the CardTransmit result.
int32_t SelectFinancialApp(ReaderSlot slot);
// SELECT of an elementary file by identifier (P1 02, no Le). Returns the CardTransmit result.
int32_t SelectFile(ReaderSlot slot, std::uint16_t fileId);
// READ RECORD of one record (P2 04). le: in the expected length, out the
// number of data bytes received. Returns the CardTransmit result.
int32_t ReadRecord(ReaderSlot slot, std::uint8_t record, std::uint8_t& le, CardResponse& response);
// READ BINARY from offset 0. le as for ReadRecord.
int32_t ReadBinary(ReaderSlot slot, std::uint8_t& le, CardResponse& response);

// The account lists. Selects the application and the file (0x5001 on
// failure; count and slots then stay as they were), sets count to 0, reads the
// eight records and fills the next free slot with every record that holds an
// account. 0, or 0x5002 at the first failing READ RECORD (the slots and the
// count filled so far stay). Slots beyond the count keep their old text.
using AccountSlots = std::array<WString, 10>;
int32_t ReadEF1001Accounts(ReaderSlot slot, int32_t& count, AccountSlots& accounts);
int32_t ReadEF1002Accounts(ReaderSlot slot, int32_t& count, AccountSlots& accounts);

// The issuer bank field (record 1 of EF 1001, 8 bytes from offset 2; the first
// three characters are the bank code). 0, 0x5001, or the READ RECORD status
// (field untouched).
int32_t ReadIssuerBank(ReaderSlot slot, std::array<std::uint8_t, 8>& field);
// The ICC remark (record 2 of EF 1001 from offset 2) as upper-case hex.
// 0, 0x5001, or the READ RECORD status (text untouched).
int32_t ReadICCRemark(ReaderSlot slot, std::string& hexText);
// The card serial number (bytes 4 to 11 of READ BINARY) as 16 upper-case hex
// characters. 0, 0x5001, or the READ BINARY status (text untouched).
int32_t ReadCardSerial(ReaderSlot slot, std::string& hexText);

// After a TAC-protected command (the application is selected): the issuer
// code (3 characters), the remark (upper-case hex) and the first account of
// EF 1001. 0 or the failing status; a text is only replaced once it was read.
int32_t ReadTransactionCardData(ReaderSlot slot, WString& issuer, WString& remark, WString& account);

}  // namespace varnok64
