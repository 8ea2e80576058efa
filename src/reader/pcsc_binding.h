#pragma once
// Run-time binding of the PC/SC library (pcsc-lite's libpcsclite.so.1, or the
// library named by the environment setting VARNOK64_PCSC_LIBRARY, read at each
// bind) and the one wrapper through which every PC/SC call passes.
//
// The wrapper maps pcsc-lite's 64-bit LONG results to int32_t (0x8010xxxx
// becomes a negative value), converts reader names between UTF-8 and UTF-16,
// logs each call without secrets (APDUs only by header, length and status
// word; never their data), and runs the call hook. Every function returns -1
// when the library is not bound.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/types.h"

namespace varnok64 {

using PcscContext = std::int64_t;  // SCARDCONTEXT
using PcscHandle = std::int64_t;   // SCARDHANDLE
// The address of one of the library's SCARD_IO_REQUEST structures.
using PcscProtocolInfo = const void*;

constexpr const char* kDefaultPcscLibrary = "libpcsclite.so.1";
constexpr const char* kPcscLibraryVariable = "VARNOK64_PCSC_LIBRARY";
// Any non-empty value sends the call log to standard error.
constexpr const char* kPcscLogVariable = "VARNOK64_PCSC_LOG";

// 0 when the library is bound (already, or now); -1 when it cannot be loaded or
// a required export is missing (nothing stays loaded then).
int32_t BindWinSCard();
// Frees the library; the next BindWinSCard loads it again.
void UnbindWinSCard();
bool IsWinSCardBound();

// The library's protocol control information; nullptr while unbound (T=1 and
// raw also when the library lacks them).
PcscProtocolInfo PcscT0Pci();
PcscProtocolInfo PcscT1Pci();
PcscProtocolInfo PcscRawPci();

// Observation and fault injection at the wrapper. before: a value makes the
// call fail with it without reaching the library. after: sees every result.
struct PcscHook {
  std::function<std::optional<int32_t>(std::string_view function)> before;
  std::function<void(std::string_view function, int32_t result)> after;
};
void SetPcscHook(PcscHook hook);

// Where log lines go; an empty function restores the default (standard error
// when VARNOK64_PCSC_LOG is set, else nowhere).
void SetPcscLogSink(std::function<void(std::string_view line)> sink);

// UTF-8 <-> UTF-16 for reader names; invalid input becomes U+FFFD.
WString Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(WStringView text);

namespace pcsc {

int32_t EstablishContext(std::uint32_t scope, PcscContext& context);
int32_t ReleaseContext(PcscContext context);
// The multi-string of reader names of all groups, into a buffer of
// capacityBytes (UTF-8); multiString receives it converted, terminators kept.
int32_t ListReaders(PcscContext context, std::size_t capacityBytes, WString& multiString);
// card and activeProtocol are written only on success.
int32_t Connect(PcscContext context, WStringView reader, std::uint32_t shareMode, std::uint32_t protocols,
                PcscHandle& card, std::uint32_t& activeProtocol);
int32_t Reconnect(PcscHandle card, std::uint32_t shareMode, std::uint32_t protocols,
                  std::uint32_t initialization, std::uint32_t& activeProtocol);
int32_t Disconnect(PcscHandle card, std::uint32_t disposition);
int32_t BeginTransaction(PcscHandle card);
int32_t EndTransaction(PcscHandle card, std::uint32_t disposition);
// reader: the name the service reports (nameCapacityBytes of UTF-8 at most);
// atr receives up to atr.size() bytes, atrLength their count.
int32_t Status(PcscHandle card, std::size_t nameCapacityBytes, WString& reader, std::uint32_t& state,
               std::uint32_t& protocol, std::span<std::uint8_t> atr, std::size_t& atrLength);
// response.size() is the receive capacity; responseLength the bytes received.
int32_t Transmit(PcscHandle card, PcscProtocolInfo sendPci, std::span<const std::uint8_t> command,
                 std::span<std::uint8_t> response, std::size_t& responseLength);
int32_t GetAttrib(PcscHandle card, std::uint32_t attribute, std::span<std::uint8_t> buffer,
                  std::size_t& length);

}  // namespace pcsc
}  // namespace varnok64
