// The card-data methods (account lists, issuer, remark, serial number) and the
// hexadecimal conversions.

#include <algorithm>
#include <array>
#include <string>

#include "card/card_codes.h"
#include "card/card_commands.h"
#include "control/varnok64_ctrl.h"
#include "crypto/encoding.h"

namespace varnok64 {
namespace {

constexpr int32_t kConversionFailed = 0x1001;  // 4097, kept in m_nLastError

// 8-bit text up to its first zero byte, one character per byte.
WString WidenToZero(std::string_view bytes) { return Widen(bytes.substr(0, bytes.find('\0'))); }

// A conversion's result, or none with kConversionFailed in lastError.
Bstr Converted(int32_t (*convert)(int32_t, const Bstr&, WString&), int32_t inLength, const Bstr& text,
               int32_t& lastError) {
  WString result;
  if (convert(inLength, text, result) != 0) {
    lastError = kConversionFailed;
    return std::nullopt;
  }
  return result;
}

}  // namespace

int32_t CVarnok64Ctrl::ListEF1001Accounts() {
  return ReadEF1001Accounts(m_hCard, m_nEF1001Count, m_strEF1001Accounts);
}

int32_t CVarnok64Ctrl::ListEF1002Accounts() {
  return ReadEF1002Accounts(m_hCard, m_nEF1002Count, m_strEF1002Accounts);
}

// The issuer field as text; an empty text when the read failed.
Bstr CVarnok64Ctrl::GetIssuerBank() {
  m_strTemp.clear();
  std::array<std::uint8_t, 8> field{};
  (void)ReadIssuerBank(m_hCard, field);
  return WidenToZero(std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
}

// The remark as upper-case hexadecimal; an empty text when the read failed.
Bstr CVarnok64Ctrl::GetICCRemark() {
  m_strTemp.clear();
  std::string hex;
  (void)ReadICCRemark(m_hCard, hex);
  return Widen(hex);
}

// The serial number as 16 upper-case hexadecimal characters; none when the
// read failed, with its code in m_nLastError.
Bstr CVarnok64Ctrl::ReadCardSN() {
  std::string hex;
  const int32_t rc = ReadCardSerial(m_hCard, hex);
  if (rc != kCardOk) {
    m_nLastError = rc;
    return std::nullopt;
  }
  return Widen(hex);
}

// inLength must not exceed the text: characters beyond it are never read, the
// conversion fails instead.
Bstr CVarnok64Ctrl::ConvertIntToHex(int32_t inLength, const Bstr& pInval) {
  return Converted(IntToHex, inLength, pInval, m_nLastError);
}

Bstr CVarnok64Ctrl::ConvertHexToInt(int32_t inLength, const Bstr& pInval) {
  return Converted(HexToInt, inLength, pInval, m_nLastError);
}

}  // namespace varnok64
