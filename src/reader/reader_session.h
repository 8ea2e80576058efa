#pragma once
// The process-wide reader session: one PC/SC context, the names of the
// attached readers and, per reader slot, a card handle and the protocol to
// send with. Every card command goes through CardTransmit.
//
// Results: 0 for success (status 90 00 for the exchanges), a card status word
// SW1*256+SW2, -1 when the PC/SC library cannot be bound, or a PC/SC error as
// a negative 32-bit value (0x8010xxxx).

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/clock.h"
#include "base/types.h"
#include "reader/pcsc_binding.h"

namespace varnok64 {

// Index (0..7) of a reader in the session table; never a PC/SC handle.
using ReaderSlot = std::uint32_t;

constexpr std::size_t kReaderNameChars = 64;  // 63 characters and a terminator
constexpr std::size_t kMaxReaderNames = 16;
using ReaderNameEntry = std::array<char16_t, kReaderNameChars>;
using ReaderNameTable = std::array<ReaderNameEntry, kMaxReaderNames>;

constexpr std::size_t kTransmitResponseSize = 256;
constexpr std::size_t kReadAllRecordsSize = 512;
constexpr std::size_t kAttributeBufferSize = 128;
constexpr std::size_t kMaxAtrSize = 33;

// The process-wide session table, shared by all control instances.
struct ReaderSessionTable {
  PcscContext context = 0;
  int contextValid = 0;  // 1 while the context is believed usable
  PcscHandle lastCard = 0;
  ReaderNameTable names{};  // entry i belongs to slot i
  std::array<PcscHandle, kMaxReaderNames> cards{};
  std::uint32_t activeProtocol = 0;  // of the last connect or reconnect
  std::array<PcscProtocolInfo, kMaxReaderNames> sendProtocols{};
};
// Read-only view for diagnostics and tests.
const ReaderSessionTable& ReaderSessionState();

// Slots chosen by the name search (the first eight names).
constexpr std::size_t kSearchedSlots = 8;
// Capacity of the reader list buffer: 1024 UTF-16 characters, as UTF-8.
constexpr std::size_t kListBufferBytes = 1024 * 3;
// Name buffer given to SCardStatus (pcsc-lite's longest reader name is 127 bytes).
constexpr std::size_t kStatusNameBytes = 256;
// How often a command answered with 6Cxx is sent again with the corrected Le.
constexpr int kMaxWrongLengthResends = 2;

// The fixed waits of the session use this clock; the product uses the system
// clock, tests a virtual one. Passing nullptr restores the system clock.
void SetReaderClock(Clock* clock);

int32_t ListReaderNames(int32_t& count, ReaderNameTable& names);

// Checks the name length (7..65 characters, else 8194), connects and gives the
// ATR as upper-case hexadecimal text.
int32_t ConnectReaderCard(WStringView name, ReaderSlot& slot, std::string& atrHex);

int32_t CardConnect(WStringView name, ReaderSlot& slot, Bytes& atr);
int32_t CardProbe(Bytes& atr, ReaderSlot slot);
int32_t CardDisconnect(ReaderSlot slot);
int32_t CardDisconnectByName(WStringView name);
int32_t ReleaseReaderSession();

// le: in/out, may be null. data: lc bytes. response: where the response data
// goes (up to its size); an empty span means the caller gave no buffer.
int32_t CardTransmit(ReaderSlot slot, std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                     std::uint8_t lc, std::uint8_t* le, const std::uint8_t* data,
                     std::span<std::uint8_t> response);

// READ RECORD of record 1 and all following (P2 05, extended Le).
// response must hold kReadAllRecordsSize bytes.
int32_t CardReadAllRecords(ReaderSlot slot, std::uint32_t* length, std::span<std::uint8_t> response);

// attribute 0: vendor name, 1: IFD type, 2: IFD version as "MM.mm.bbbb".
int32_t ReaderGetAttribute(ReaderSlot slot, std::uint32_t attribute, std::uint32_t& length,
                           std::span<std::uint8_t, kAttributeBufferSize> buffer);

// Keypad reader class 0..3 by name prefix, or 8195 for an empty name.
int32_t ClassifyReaderModel(std::string_view name);

}  // namespace varnok64
