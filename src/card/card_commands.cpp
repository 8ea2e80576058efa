/*
 * Builds the card's ISO commands (SELECT of the application or of a file, READ RECORD, READ
 * BINARY) on CardTransmit and reads account lists, the issuer field, the remark, the serial and
 * the transaction data from the answers. Each reader first selects what it needs, then reads into
 * a CardResponse whose bytes are wiped on Clear and on destruction. Most fields are taken from
 * offset 2 of the answer. A failed select gives 0x5001; other failures pass on the command's own
 * code, with 0 and 0x9000 both counting as success.
 */
#include "card/card_commands.h"

#include <algorithm>

#include "base/secure_buffer.h"
#include "card/card_codes.h"
#include "crypto/encoding.h"

namespace varnok64 {

CardResponse::~CardResponse() { Clear(); }

// Zeroes the bytes but keeps the fixed length that CardResponse::size() reports.
void CardResponse::Clear() { SecureWipe(bytes_.data(), bytes_.size()); }

namespace {

// Bytes [offset, offset + count) of the response as text, one character per
// byte, ending at the first zero byte.
WString TextAt(const CardResponse& response, std::size_t offset, std::size_t count) {
  WString text;
  // Stops at count characters, at the end of the response, or at a zero byte: offset 2 and count 3
  // over "ABC" followed by zero give "ABC".
  for (std::size_t i = offset; i < offset + count && i < CardResponse::size() && response[i] != 0; ++i) {
    text.push_back(static_cast<char16_t>(response[i]));
  }
  return text;
}

// The data bytes from offset 2 to the end of the data, as upper-case hex.
std::string HexFromOffset2(const CardResponse& response, std::size_t dataLength) {
  // Takes dataLength − 2 bytes: an Le of 0x28 (40) gives 38 bytes, or 76 hex characters.
  if (dataLength <= 2) return {};
  return BytesToHex(dataLength - 2, response.data() + 2);
}

bool IsAsciiDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

struct AccountFile {
  std::uint16_t fileId;
  std::uint8_t firstRecord;
  std::uint8_t recordLength;  // Le of each READ RECORD
  std::size_t testedWidth;    // characters that must not all be '0'
  std::size_t copiedWidth;    // characters taken into the slot
};

// Eight consecutive records are read from firstRecord (3–10 for EF 1001, 1–8 for EF 1002), so
// count can reach 8.
constexpr std::size_t kAccountRecordsRead = 8;
// EF 1001 records are asked for 0x12 (18) bytes, tested over 16 characters and copied over 18. EF
// 1002 records are asked for 0x1A (26), tested and copied over 24.
constexpr AccountFile kEF1001Accounts{kFileEF1001, 3, 0x12, 16, 18};
constexpr AccountFile kEF1002Accounts{kFileEF1002, 1, 0x1A, 24, 24};

// Selects the application, then the file; 0x5001 when either fails.
int32_t SelectAppAndFile(ReaderSlot slot, std::uint16_t fileId) {
  if (!CardSucceeded(SelectFinancialApp(slot))) return kCardSelectFailed;
  if (!CardSucceeded(SelectFile(slot, fileId))) return kCardSelectFailed;
  return kCardOk;
}

int32_t ReadAccounts(ReaderSlot slot, const AccountFile& file, int32_t& count, AccountSlots& accounts) {
  // A failed SELECT returns 0x5001 before count is reset, so count then keeps the caller's value.
  if (int32_t rc = SelectAppAndFile(slot, file.fileId); rc != kCardOk) return rc;
  count = 0;
  CardResponse response;
  for (std::size_t i = 0; i < kAccountRecordsRead; ++i) {
    // Wipes the previous record so its bytes cannot show through a shorter answer.
    response.Clear();
    // le goes by reference and is tested after the read, so it is set again for each record.
    std::uint8_t le = file.recordLength;
    const auto record = static_cast<std::uint8_t>(file.firstRecord + i);
    // A failing READ RECORD ends the walk with 0x5002. The accounts and count already filled stay
    // as they are.
    if (!CardSucceeded(ReadRecord(slot, record, le, response))) return kCardReadRecordFailed;
    // Skips the record unless its fourth byte, the second account character, is an ASCII digit, or
    // when le came back 0.
    if (!IsAsciiDigit(response[3]) || le == 0) continue;
    // An account made only of '0' characters marks an empty slot, such as sixteen '0's at offsets
    // 2–17 in EF 1001.
    const bool allZero = std::all_of(response.data() + 2, response.data() + 2 + file.testedWidth,
                                     [](std::uint8_t c) { return c == '0'; });
    if (allZero) continue;
    accounts[static_cast<std::size_t>(count)] = TextAt(response, 2, file.copiedWidth);
    ++count;
  }
  return kCardOk;
}

}  // namespace

int32_t SelectFinancialApp(ReaderSlot slot) {
  CardResponse response;
  std::uint8_t le = 0x00;
  // SELECT by name: P1 04, the application id as data, and Le 00.
  return CardTransmit(slot, kClaIso, kInsSelect, 0x04, 0x00,
                      static_cast<std::uint8_t>(kFinancialAppId.size()), &le, kFinancialAppId.data(),
                      response.span());
}

int32_t SelectFile(ReaderSlot slot, std::uint16_t fileId) {
  const std::array<std::uint8_t, 2> id = {static_cast<std::uint8_t>(fileId >> 8),
                                          static_cast<std::uint8_t>(fileId & 0xFF)};
  CardResponse response;
  // SELECT with P1 02 and the file id high byte first (0x1234 goes as 12 34), sending no Le.
  return CardTransmit(slot, kClaIso, kInsSelect, 0x02, 0x00, static_cast<std::uint8_t>(id.size()), nullptr,
                      id.data(), response.span());
}

int32_t ReadRecord(ReaderSlot slot, std::uint8_t record, std::uint8_t& le, CardResponse& response) {
  // P2 04 asks for the record whose number is in P1.
  return CardTransmit(slot, kClaIso, kInsReadRecord, record, 0x04, 0, &le, nullptr, response.span());
}

int32_t ReadBinary(ReaderSlot slot, std::uint8_t& le, CardResponse& response) {
  return CardTransmit(slot, kClaIso, kInsReadBinary, 0x00, 0x00, 0, &le, nullptr, response.span());
}

int32_t ReadEF1001Accounts(ReaderSlot slot, int32_t& count, AccountSlots& accounts) {
  return ReadAccounts(slot, kEF1001Accounts, count, accounts);
}

int32_t ReadEF1002Accounts(ReaderSlot slot, int32_t& count, AccountSlots& accounts) {
  return ReadAccounts(slot, kEF1002Accounts, count, accounts);
}

// Reads 10 bytes of record 1 and copies bytes 2–9 into the 8-byte field.
int32_t ReadIssuerBank(ReaderSlot slot, std::array<std::uint8_t, 8>& field) {
  if (int32_t rc = SelectAppAndFile(slot, kFileEF1001); rc != kCardOk) return rc;
  CardResponse response;
  std::uint8_t le = 0x0A;
  const int32_t rc = ReadRecord(slot, 1, le, response);
  if (!CardSucceeded(rc)) return rc;
  std::copy_n(response.data() + 2, field.size(), field.begin());
  return kCardOk;
}

int32_t ReadICCRemark(ReaderSlot slot, std::string& hexText) {
  if (int32_t rc = SelectAppAndFile(slot, kFileEF1001); rc != kCardOk) return rc;
  CardResponse response;
  std::uint8_t le = 0x28;
  // Reads record 2 with Le 0x28 and returns every byte from offset 2 as hex.
  const int32_t rc = ReadRecord(slot, 2, le, response);
  if (!CardSucceeded(rc)) return rc;
  hexText = HexFromOffset2(response, le);
  return kCardOk;
}

int32_t ReadCardSerial(ReaderSlot slot, std::string& hexText) {
  // Selects only the application, not a file. The serial is 8 bytes from offset 4 of a 16-byte
  // READ BINARY, given as 16 hex characters.
  if (!CardSucceeded(SelectFinancialApp(slot))) return kCardSelectFailed;
  CardResponse response;
  std::uint8_t le = 0x10;
  const int32_t rc = ReadBinary(slot, le, response);
  if (!CardSucceeded(rc)) return rc;
  hexText = BytesToHex(8, response.data() + 4);
  return kCardOk;
}

namespace {

// Records 1, 2 and 3 of EF 1001 lie back to back in the read-all answer
// (10, 32 and 18 bytes): the issuer code at 2, the remark at 12, the account
// at 44.
constexpr std::size_t kAllRecordsNeeded = 60;

}  // namespace

int32_t ReadTransactionCardData(ReaderSlot slot, WString& issuer, WString& remark, WString& account) {
  // Selects only the file, not the application. A failed SELECT returns its own code rather than
  // 0x5001.
  if (int32_t rc = SelectFile(slot, kFileEF1001); !CardSucceeded(rc)) return rc;

  std::array<std::uint8_t, kReadAllRecordsSize> all{};
  std::uint32_t length = 0;
  const int32_t allRc = CardReadAllRecords(slot, &length, all);
  // Only an answer that holds the three records is used; a shorter one would
  // give texts made of zeros, so the records are then read one by one.
  if (CardSucceeded(allRc) && length >= kAllRecordsNeeded) {
    CardResponse work;
    // Copies no more than the response holds.
    std::copy_n(all.begin(), std::min<std::size_t>(length, CardResponse::size()), work.span().begin());
    // The stack copy is wiped on both paths once it is no longer needed.
    SecureWipe(all.data(), all.size());
    issuer = TextAt(work, 2, 3);
    // The remark is 30 bytes from offset 12, turned into 60 hex characters and widened.
    remark = Widen(BytesToHex(30, work.data() + 12));
    account = TextAt(work, 44, 16);
    return kCardOk;
  }
  SecureWipe(all.data(), all.size());

  // The one-by-one reads ask for 8, 32 and 18 bytes, unlike the 10 and 40 that ReadIssuerBank and
  // ReadICCRemark use.
  CardResponse response;
  std::uint8_t le = 0x08;
  if (int32_t rc = ReadRecord(slot, 1, le, response); !CardSucceeded(rc)) return rc;
  issuer = TextAt(response, 2, 3);

  response.Clear();
  le = 0x20;
  if (int32_t rc = ReadRecord(slot, 2, le, response); !CardSucceeded(rc)) return rc;
  // An Le of 32 gives 30 bytes, or 60 hex characters, the same width as the read-all path.
  remark = Widen(HexFromOffset2(response, le));

  response.Clear();
  le = 0x12;
  if (int32_t rc = ReadRecord(slot, 3, le, response); !CardSucceeded(rc)) return rc;
  // The account here is cut at 16 characters, not the 18 that ReadEF1001Accounts copies.
  account = TextAt(response, 2, 16);
  return kCardOk;
}

}  // namespace varnok64
