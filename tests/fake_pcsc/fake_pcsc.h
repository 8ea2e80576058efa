#pragma once
// The fake PC/SC library: it exports pcsc-lite's C interface (SCardConnect,
// SCardTransmit, g_rgSCardT0Pci, ...) and keeps scripted readers and cards in
// one process-wide state. Tests link it and script it through this interface;
// the code under test reaches the same state by dlopen of the same file.
//
// What it behaves like (pcsc-lite 1.9 on Linux):
// - connect to an empty reader: SCARD_E_NO_SMARTCARD (SCARD_E_SHARING_VIOLATION
//   while another handle holds the reader exclusively);
// - a card pulled and put back: old handles get SCARD_W_REMOVED_CARD until
//   SCardReconnect; a card reset through another handle: SCARD_W_RESET_CARD;
// - a receive buffer too small: SCARD_E_INSUFFICIENT_BUFFER with the needed
//   length, after the card ran the command;
// - a "daemon restart": every later call on an older context or its handles
//   fails with SCARD_E_NO_SERVICE forever (SCardIsValidContext still says OK);
// - readers without the vendor attributes answer SCARD_E_UNSUPPORTED_FEATURE.
// It never blocks: SCardGetStatusChange answers at once (SCARD_E_TIMEOUT when
// nothing changed).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_card.h"

namespace fakepcsc {

// pcsc-lite's results as unsigned 32-bit values.
namespace rv {
constexpr unsigned long kOk = 0;
constexpr unsigned long kInvalidHandle = 0x80100003;
constexpr unsigned long kInvalidParameter = 0x80100004;
constexpr unsigned long kInsufficientBuffer = 0x80100008;
constexpr unsigned long kUnknownReader = 0x80100009;
constexpr unsigned long kTimeout = 0x8010000A;
constexpr unsigned long kSharingViolation = 0x8010000B;
constexpr unsigned long kNoSmartcard = 0x8010000C;
constexpr unsigned long kProtoMismatch = 0x8010000F;
constexpr unsigned long kInvalidValue = 0x80100011;
constexpr unsigned long kNotTransacted = 0x80100016;
constexpr unsigned long kNoService = 0x8010001D;
constexpr unsigned long kServiceStopped = 0x8010001E;
constexpr unsigned long kUnsupportedFeature = 0x8010001F;
constexpr unsigned long kNoReadersAvailable = 0x8010002E;
constexpr unsigned long kUnresponsiveCard = 0x80100066;
constexpr unsigned long kResetCard = 0x80100068;
constexpr unsigned long kRemovedCard = 0x80100069;
}  // namespace rv

// Short names of the results above ("OK", "REMOVED_CARD", ...), else hex.
std::string ResultName(unsigned long result);

// One entry of the call log.
struct Call {
  std::string function;  // "SCardConnect", ...; "note" for Note()
  long context = 0;
  long card = 0;
  std::string reader;
  unsigned long shareMode = 0;
  unsigned long protocols = 0;
  unsigned long disposition = 0;
  unsigned long attribute = 0;
  std::vector<std::uint8_t> command;   // SCardTransmit: the APDU sent
  std::vector<std::uint8_t> response;  // SCardTransmit: the card's answer
  unsigned long result = 0;
  bool injected = false;  // the result came from FailNext
  std::string note;
  // Compact form, e.g. "Connect(Reader A, exclusive) = REMOVED_CARD",
  // "Transmit(00A4040008A000000172950001) = OK", "Disconnect(reset) = OK";
  // a note is its text.
  std::string Text() const;
};

// Back to nothing: no readers, contexts, handles, faults, hook, log; the
// service running. Context and handle numbers are never reused.
void Reset();

// Readers, in the order the list function reports them.
void AddReader(const std::string& name);
void RemoveReader(const std::string& name);
// Vendor attributes (SCARD_ATTR_VENDOR_NAME 0x10100, _IFD_TYPE 0x10101,
// _IFD_VERSION 0x10102, ...); an attribute never set is unsupported.
void SetAttribute(const std::string& reader, unsigned long attribute, std::vector<std::uint8_t> value);

// Cards. Inserting a card counts as a new card for handles made before.
void InsertCard(const std::string& reader, std::shared_ptr<FakeCard> card);
void RemoveCard(const std::string& reader);
bool HasCard(const std::string& reader);

// Fault injection: the next `times` calls of `function` (after `skip` calls
// that run normally) return `error` without doing anything.
void FailNext(const std::string& function, unsigned long error, int times = 1, int skip = 0);

// The service: stopped, every call fails with SCARD_E_NO_SERVICE (and
// SCardEstablishContext too); restarted, contexts and handles made before stay
// dead forever and the cards they held are free.
void SetServiceRunning(bool running);
void RestartService();

// Another process holds the card of `reader` exclusively, or lets it go.
void HoldExclusive(const std::string& reader);
void ReleaseHold(const std::string& reader);
// Another process resets the card: handles of ours get SCARD_W_RESET_CARD.
void ResetCardElsewhere(const std::string& reader);

// Called before and after every exported call (not for Note), e.g. to pull a
// card between two calls. The hook may call the functions of this interface.
enum class Phase { Before, After };
using Hook = std::function<void(const std::string& function, Phase phase)>;
void SetHook(Hook hook);

// The call log.
std::vector<Call> Calls();
// Text() of every entry, optionally only of those whose function is named.
std::vector<std::string> CallTexts();
std::vector<std::string> CallTexts(const std::string& function);
// The APDUs sent with SCardTransmit, in order.
std::vector<std::vector<std::uint8_t>> SentApdus();
void ClearCalls();
// Adds a line to the log (a test's clock notes its waits here).
void Note(const std::string& text);

// State, for assertions.
std::size_t OpenContexts();                          // live contexts
std::size_t OpenHandles(const std::string& reader);  // live handles on a reader
bool InTransaction(const std::string& reader);       // some live handle began one

// A small scripted card: an ATR, a protocol and a function from command APDU
// to response (data and status word); it counts its resets.
class ScriptedCard : public FakeCard {
 public:
  using Responder = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& apdu)>;
  ScriptedCard(std::vector<std::uint8_t> atr, unsigned long protocol, Responder responder)
      : atr_(std::move(atr)), protocol_(protocol), responder_(std::move(responder)) {}
  std::vector<std::uint8_t> Atr() const override { return atr_; }
  unsigned long Protocol() const override { return protocol_; }
  std::vector<std::uint8_t> Transmit(const std::vector<std::uint8_t>& apdu) override {
    received.push_back(apdu);
    return responder_ ? responder_(apdu) : std::vector<std::uint8_t>{0x6D, 0x00};
  }
  void Reset() override { ++resets; }
  void SetResponder(Responder responder) { responder_ = std::move(responder); }

  std::vector<std::vector<std::uint8_t>> received;
  int resets = 0;

 private:
  std::vector<std::uint8_t> atr_;
  unsigned long protocol_;
  Responder responder_;
};

}  // namespace fakepcsc
