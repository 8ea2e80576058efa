// The reader methods: listing readers, connecting and disconnecting the card,
// probing for it and reading reader attributes, over the reader session.

#include <algorithm>

#include "control/dispatch.h"
#include "reader/reader_codes.h"
#include "reader/reader_session.h"

namespace varnok64 {

namespace {

constexpr int32_t kNoReaderName = 0x1003;  // 4099: pReaderName is null
// A count the original framework left in uninitialised memory.
constexpr int32_t kUninitialisedCount = static_cast<int32_t>(0xCDCDCDCDu);

// Copies an entry's characters up to its first NUL; an entry that contains no NUL yields all of
// its characters.
WString EntryText(const ReaderNameEntry& entry) {
  return WString(entry.begin(), std::find(entry.begin(), entry.end(), u'\0'));
}

}  // namespace

// ConnectReader only runs the host page check: 0 when the allow list is empty or admits the page,
// otherwise kHostSiteUnavailable or kHostSiteRefused.
int32_t CVarnok64Ctrl::ConnectReader() { return CheckHostSite(); }

int32_t CVarnok64Ctrl::ListReaders() {
  // Only the first four characters of each of the ten entries are cleared. Because EntryText stops
  // at the first NUL, each cleared entry reads as empty unless ListReaderNames writes it again.
  for (std::size_t i = 0; i < 10; ++i) std::fill_n(m_szReaderNames[i].begin(), 4, u'\0');
  // Any nonzero result from ListReaderNames becomes -1; m_nReaderCount is left as ListReaderNames
  // set it.
  return ListReaderNames(m_nReaderCount, m_szReaderNames) == 0 ? 0 : -1;
}

int32_t CVarnok64Ctrl::GetReaderNumber() {
  // A count of zero is stored, not just reported, as -1. A later GetReaderName then rejects every
  // offset, because its bound m_nReaderCount - 1 becomes -2.
  if (m_nReaderCount == 0) m_nReaderCount = -1;
  return m_nReaderCount;
}

Bstr CVarnok64Ctrl::GetReaderName(int32_t Offset) {
  // Offset must lie below both the listed count and kMaxReaderNames. Example: with a count of 3,
  // offsets 0 to 2 pass and 3 gives a null string.
  if (Offset < 0 || Offset > m_nReaderCount - 1 || static_cast<std::size_t>(Offset) >= kMaxReaderNames) {
    return std::nullopt;
  }
  // The name is also kept in m_strReaderName, replacing the previous one.
  m_strReaderName = EntryText(m_szReaderNames[static_cast<std::size_t>(Offset)]);
  return m_strReaderName;
}

// Always returns 0, whatever the disconnect or the release does.
int32_t CVarnok64Ctrl::DisconnectReader() {
  CardDisconnect(m_hCard);
  ReleaseReaderSession();
  return 0;
}

int32_t CVarnok64Ctrl::ConnectCard(const Bstr& pReaderName) {
  // Earlier results are cleared and m_hCard is zeroed before the host check, so a refused page
  // keeps no handle or status from an earlier connection.
  ResetCardResults();
  m_hCard = 0;
  // Counts below 1, including kUninitialisedCount, are raised to 1 even when the host check then
  // fails.
  if (m_nReaderCount < 1 || m_nReaderCount == kUninitialisedCount) m_nReaderCount = 1;
  if (const int32_t rc = CheckHostSite(); rc != 0) return rc;
  // The null name is checked only after the host check, so a refused page reports the refusal
  // rather than kNoReaderName.
  if (!pReaderName) return kNoReaderName;
  m_hCard = 0;
  ReaderSlot slot = 0;
  std::string atrHex;
  const int32_t rv = ConnectReaderCard(*pReaderName, slot, atrHex);
  m_hCard = slot;  // reported on success and on a sharing violation, else 0
  if (rv != 0) return rv;
  // Only on success does the ATR, as hex, become the card status that GetCardStatus reports.
  m_strCardStatus = Widen(atrHex);
  return 0;
}

// Disconnects using the current m_hCard, then clears the card results; always returns 0.
int32_t CVarnok64Ctrl::DisconnectCard() {
  CardDisconnect(m_hCard);
  ResetCardResults();
  return 0;
}

// Follows the same steps as ConnectCard but leaves m_nReaderCount unchanged.
int32_t CVarnok64Ctrl::ReConnectCard(const Bstr& pReaderName, int32_t reset_flag) {
  (void)reset_flag;  // accepted and not used
  ResetCardResults();
  m_hCard = 0;
  if (const int32_t rc = CheckHostSite(); rc != 0) return rc;
  if (!pReaderName) return kNoReaderName;
  ReaderSlot slot = 0;
  std::string atrHex;
  const int32_t rv = ConnectReaderCard(*pReaderName, slot, atrHex);
  m_hCard = slot;
  if (rv != 0) return rv;
  m_strCardStatus = Widen(atrHex);
  return 0;
}

int32_t CVarnok64Ctrl::CheckCardInsert() {
  Bytes atr;
  const int32_t rv = CardProbe(atr, m_hCard);
  // Returns 0 when the probe succeeds, 1 when the card is absent, and -1 for any other failure.
  if (rv == 0) return 0;
  // pcsc-lite says "no smart card" where the card is simply not in the reader.
  if (rv == kScardRemovedCard || rv == kScardNoSmartcard) return 1;
  return -1;
}

Bstr CVarnok64Ctrl::GetCardStatus() {
  // An empty status, meaning no successful connect since the last reset, comes back as a null
  // string rather than an empty one.
  if (m_strCardStatus.empty()) return std::nullopt;
  return m_strCardStatus;
}

Bstr CVarnok64Ctrl::GetReaderStatus(int32_t AttribID) {
  // Casting to unsigned turns negative identifiers into large values, so -1 becomes 0xFFFFFFFF and
  // is rejected along with 3 and above; only 0, 1 and 2 reach the reader. m_nLastError records -1
  // for a bad identifier and -2 for a failed reader call.
  if (static_cast<std::uint32_t>(AttribID) > 2) {
    m_nLastError = -1;
    return std::nullopt;
  }
  std::array<std::uint8_t, kAttributeBufferSize> buffer{};
  std::uint32_t length = 0;
  if (ReaderGetAttribute(m_hCard, static_cast<std::uint32_t>(AttribID), length, buffer) != 0) {
    m_nLastError = -2;
    return std::nullopt;
  }
  // A reported length larger than the buffer is cut to the buffer size. The text then ends at the
  // first zero byte, and each byte becomes one character. Example: bytes 'A','B',0,'C' with length
  // 4 give "AB".
  const auto bytes = std::span(buffer).first(std::min<std::size_t>(length, buffer.size()));
  WString text(bytes.begin(), std::find(bytes.begin(), bytes.end(), std::uint8_t{0}));
  return text;
}

// Adds the eleven reader handlers to the handler table.
void RegisterReaderMethods(HandlerTable& table) {
  VARNOK64_BIND(table, ConnectReader);
  VARNOK64_BIND(table, ListReaders);
  VARNOK64_BIND(table, GetReaderNumber);
  VARNOK64_BIND(table, GetReaderName);
  VARNOK64_BIND(table, DisconnectReader);
  VARNOK64_BIND(table, ConnectCard);
  VARNOK64_BIND(table, DisconnectCard);
  VARNOK64_BIND(table, ReConnectCard);
  VARNOK64_BIND(table, CheckCardInsert);
  VARNOK64_BIND(table, GetCardStatus);
  VARNOK64_BIND(table, GetReaderStatus);
}

}  // namespace varnok64
