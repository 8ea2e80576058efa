// The fake PC/SC library: pcsc-lite's exports over a scripted, process-wide
// state (see fake_pcsc.h).

#include "fake_pcsc.h"

#include <PCSC/winscard.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace fakepcsc {
namespace {

// A simulated reader. Handles copy its insertion and reset counters when they connect, and
// CheckCard later compares those copies against these fields.
struct Reader {
  std::string name;
  // Attribute values set by SetAttribute are served by SCardGetAttrib, keyed by attribute id.
  std::map<unsigned long, std::vector<std::uint8_t>> attributes;
  std::shared_ptr<FakeCard> card;
  std::uint64_t insertion = 0;  // bumped by every insertion
  std::uint64_t resets = 0;     // bumped by every reset
  // Cleared by every insertion and removal. SCardConnect powers the card with a Reset only when
  // this is false.
  bool powered = false;
  // Set by HoldExclusive: every connect and reconnect on the reader then fails with a sharing
  // violation.
  bool heldElsewhere = false;
};

// One connected card handle, tied to its context and reader by value.
struct Handle {
  long context = 0;
  std::string reader;
  unsigned long shareMode = 0;
  unsigned long protocol = 0;
  // These are the reader's counters as copied at connect or reconnect; a mismatch later means the
  // card was changed or reset since then.
  std::uint64_t insertion = 0;
  std::uint64_t resets = 0;
  bool inTransaction = false;
};

// A queued failure for one exported function. The first skip calls run normally, then the next
// times calls return error without running the body.
struct Fault {
  unsigned long error;
  int times;
  int skip;
};

// All fake PC/SC state, held process-wide. The single mutex is recursive, so a hook called while
// it is held can call the exported functions again.
struct State {
  std::recursive_mutex mutex;
  std::vector<Reader> readers;
  std::map<long, unsigned> contexts;  // context -> service generation
  std::map<long, Handle> handles;
  // Bumping this ends every existing context at once without erasing it; those contexts then
  // answer NO_SERVICE.
  unsigned generation = 1;
  bool running = true;
  // Contexts and handles take ids from separate counters in different ranges; Reset leaves both
  // counters running.
  long nextContext = 0x10000;
  long nextHandle = 0x20000;
  // Faults are queued per function name and fire in the order FailNext added them.
  std::map<std::string, std::deque<Fault>> faults;
  Hook hook;
  std::vector<Call> log;
};

// A function-local static, built on first use.
State& S() {
  static State state;
  return state;
}

Reader* FindReader(const std::string& name) {
  for (Reader& r : S().readers) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// A context is dead when the service stopped or restarted after it was made.
std::optional<unsigned long> CheckContext(long context) {
  // An unknown id gives INVALID_HANDLE. A known context from an earlier generation, or any context
  // while the service is stopped, gives NO_SERVICE. nullopt means the context can be used.
  State& s = S();
  auto it = s.contexts.find(context);
  if (it == s.contexts.end()) return rv::kInvalidHandle;
  if (!s.running || it->second != s.generation) return rv::kNoService;
  return std::nullopt;
}

// A handle is usable only while the context it was made through is.
std::optional<unsigned long> CheckHandle(long card) {
  auto it = S().handles.find(card);
  if (it == S().handles.end()) return rv::kInvalidHandle;
  return CheckContext(it->second.context);
}

// Unlike CheckContext, this checks only the generation and ignores whether the service is running.
bool Live(const Handle& h) {
  auto it = S().contexts.find(h.context);
  return it != S().contexts.end() && it->second == S().generation;
}

// The card behind a handle: removed since (or re-inserted), or reset elsewhere.
std::optional<unsigned long> CheckCard(const Handle& h) {
  // A missing reader or card, or a changed insertion count, gives REMOVED_CARD. Otherwise a
  // changed reset count gives RESET_CARD.
  const Reader* r = FindReader(h.reader);
  if (r == nullptr || !r->card || r->insertion != h.insertion) return rv::kRemovedCard;
  if (r->resets != h.resets) return rv::kResetCard;
  return std::nullopt;
}

// A hold from elsewhere always conflicts. Otherwise another live handle on the reader conflicts
// only if either side is exclusive, so shared handles can coexist.
bool Conflicts(const Reader& r, unsigned long shareMode, long self) {
  if (r.heldElsewhere) return true;
  for (const auto& [id, h] : S().handles) {
    if (id == self || h.reader != r.name || !Live(h)) continue;
    if (shareMode == SCARD_SHARE_EXCLUSIVE || h.shareMode == SCARD_SHARE_EXCLUSIVE) return true;
  }
  return false;
}

// Bumping resets makes every handle on the reader whose snapshot is older see RESET_CARD until it
// reconnects.
void ResetCard(Reader& r) {
  if (r.card) r.card->Reset();
  ++r.resets;
}

// Two upper-case hex digits per byte; for example, bytes 00 and A4 give "00A4". The 4-byte buffer
// holds the two digits and the terminator.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char text[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(text, sizeof text, "%02X", b);
    out += text;
  }
  return out;
}

// Runs one exported call: the hook before, a queued fault or the body, the log
// entry, the hook after.
template <typename Body>
LONG Run(Call call, Body&& body) {
  // The lock is held across the hook, fault handling, body and logging, so a call's log entry and
  // its effects stay together.
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (s.hook) s.hook(call.function, Phase::Before);
  std::optional<unsigned long> injected;
  if (auto it = s.faults.find(call.function); it != s.faults.end() && !it->second.empty()) {
    Fault& f = it->second.front();
    // A fault with skips left lets this call run normally and only counts down.
    if (f.skip > 0) {
      --f.skip;
    } else {
      // When a fault fires, the body never runs, so out-parameters stay untouched.
      injected = f.error;
      // A times value of 0 or less still fires once before the fault is dropped.
      if (--f.times <= 0) it->second.pop_front();
    }
  }
  // The injected flag in the log tells SentApdus which commands never reached the card.
  call.result = injected ? *injected : body(call);
  call.injected = injected.has_value();
  s.log.push_back(call);
  // The After hook sees the entry already logged, so Calls() called from the hook includes this
  // call.
  if (s.hook) s.hook(s.log.back().function, Phase::After);
  return static_cast<LONG>(call.result);
}

Call Named(const char* function) {
  Call c;
  c.function = function;
  return c;
}

// Each reader name is followed by a NUL, then one final NUL ends the list. For example, readers A
// and B give A, NUL, B, NUL, NUL: 5 bytes.
std::string MultiString() {
  std::string out;
  for (const Reader& r : S().readers) {
    out += r.name;
    out += '\0';
  }
  out += '\0';
  return out;
}

}  // namespace

// Known codes map to their PC/SC names without the prefix.
std::string ResultName(unsigned long result) {
  static const std::map<unsigned long, const char*> kNames = {
      {rv::kOk, "OK"},
      {rv::kInvalidHandle, "INVALID_HANDLE"},
      {rv::kInvalidParameter, "INVALID_PARAMETER"},
      {rv::kInsufficientBuffer, "INSUFFICIENT_BUFFER"},
      {rv::kUnknownReader, "UNKNOWN_READER"},
      {rv::kTimeout, "TIMEOUT"},
      {rv::kSharingViolation, "SHARING_VIOLATION"},
      {rv::kNoSmartcard, "NO_SMARTCARD"},
      {rv::kProtoMismatch, "PROTO_MISMATCH"},
      {rv::kInvalidValue, "INVALID_VALUE"},
      {rv::kNotTransacted, "NOT_TRANSACTED"},
      {rv::kNoService, "NO_SERVICE"},
      {rv::kServiceStopped, "SERVICE_STOPPED"},
      {rv::kUnsupportedFeature, "UNSUPPORTED_FEATURE"},
      {rv::kNoReadersAvailable, "NO_READERS_AVAILABLE"},
      {rv::kUnresponsiveCard, "UNRESPONSIVE_CARD"},
      {rv::kResetCard, "RESET_CARD"},
      {rv::kRemovedCard, "REMOVED_CARD"},
  };
  if (auto it = kNames.find(result); it != kNames.end()) return it->second;
  // Any other code prints as 0x followed by eight upper-case hex digits, which the 16-byte buffer
  // holds.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", result);
  return text;
}

// Formats a log entry as the function name without its SCard prefix, the arguments that matter for
// that function, and the result name. For example, a shared connect to reader R that succeeded
// gives Connect(R, shared) = OK.
std::string Call::Text() const {
  if (function == "note") return note;
  auto share = [](unsigned long m) -> std::string {
    switch (m) {
      case SCARD_SHARE_EXCLUSIVE:
        return "exclusive";
      case SCARD_SHARE_SHARED:
        return "shared";
      case SCARD_SHARE_DIRECT:
        return "direct";
      default:
        return std::to_string(m);
    }
  };
  auto disp = [](unsigned long d) -> std::string {
    switch (d) {
      case SCARD_LEAVE_CARD:
        return "leave";
      case SCARD_RESET_CARD:
        return "reset";
      case SCARD_UNPOWER_CARD:
        return "unpower";
      case SCARD_EJECT_CARD:
        return "eject";
      default:
        return std::to_string(d);
    }
  };
  // rfind with position 0 can only match at the start, so it tests for the prefix.
  std::string name = function.rfind("SCard", 0) == 0 ? function.substr(5) : function;
  std::string args;
  if (function == "SCardConnect") {
    args = "(" + reader + ", " + share(shareMode) + ")";
  } else if (function == "SCardReconnect") {
    args = "(" + share(shareMode) + ", " + disp(disposition) + ")";
  } else if (function == "SCardDisconnect" || function == "SCardEndTransaction") {
    args = "(" + disp(disposition) + ")";
  } else if (function == "SCardTransmit") {
    args = "(" + Hex(command) + ")";
  } else if (function == "SCardGetAttrib") {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lX", attribute);
    args = std::string("(") + text + ")";
  }
  return name + args + " = " + ResultName(result);
}

// Clears all readers, contexts, handles, faults, the hook and the log, and starts the service.
void Reset() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.readers.clear();
  s.contexts.clear();
  s.handles.clear();
  // The id counters are not reset, so ids from before a reset find nothing afterwards.
  ++s.generation;
  s.running = true;
  s.faults.clear();
  s.hook = nullptr;
  s.log.clear();
}

// Adding a name that already exists does nothing. A new reader starts empty, unpowered and not
// held.
void AddReader(const std::string& name) {
  std::lock_guard lock(S().mutex);
  if (FindReader(name) == nullptr) S().readers.push_back(Reader{name, {}, nullptr, 0, 0, false, false});
}

// Handles on the removed reader stay. Later calls through them report REMOVED_CARD or
// UNKNOWN_READER, depending on the call.
void RemoveReader(const std::string& name) {
  std::lock_guard lock(S().mutex);
  auto& readers = S().readers;
  readers.erase(
      std::remove_if(readers.begin(), readers.end(), [&](const Reader& r) { return r.name == name; }),
      readers.end());
}

void SetAttribute(const std::string& reader, unsigned long attribute, std::vector<std::uint8_t> value) {
  std::lock_guard lock(S().mutex);
  if (Reader* r = FindReader(reader)) r->attributes[attribute] = std::move(value);
}

// Inserting into an unknown reader does nothing. Otherwise the insertion count is bumped even when
// a card is replaced, so handles opened earlier see REMOVED_CARD. The new card stays unpowered
// until a connect.
void InsertCard(const std::string& reader, std::shared_ptr<FakeCard> card) {
  std::lock_guard lock(S().mutex);
  if (Reader* r = FindReader(reader)) {
    r->card = std::move(card);
    ++r->insertion;
    r->powered = false;
  }
}

// Removing from an already empty reader still bumps the insertion count.
void RemoveCard(const std::string& reader) {
  std::lock_guard lock(S().mutex);
  if (Reader* r = FindReader(reader)) {
    r->card.reset();
    ++r->insertion;
    r->powered = false;
  }
}

bool HasCard(const std::string& reader) {
  std::lock_guard lock(S().mutex);
  const Reader* r = FindReader(reader);
  return r != nullptr && r->card != nullptr;
}

// Faults for one function queue up. A later one starts counting its skips only after the earlier
// ones have been used up.
void FailNext(const std::string& function, unsigned long error, int times, int skip) {
  std::lock_guard lock(S().mutex);
  S().faults[function].push_back(Fault{error, times, skip});
}

// Stopping ends every context made before, and they stay dead after the service starts again.
void SetServiceRunning(bool running) {
  std::lock_guard lock(S().mutex);
  if (S().running && !running) ++S().generation;  // a stop ends every context
  S().running = running;
}

// A restart ends every existing context even when the service was running.
void RestartService() {
  std::lock_guard lock(S().mutex);
  ++S().generation;
  S().running = true;
}

// The hold lasts until ReleaseHold; existing handles are not affected.
void HoldExclusive(const std::string& reader) {
  std::lock_guard lock(S().mutex);
  if (Reader* r = FindReader(reader)) r->heldElsewhere = true;
}

void ReleaseHold(const std::string& reader) {
  std::lock_guard lock(S().mutex);
  if (Reader* r = FindReader(reader)) r->heldElsewhere = false;
}

// Resets the card as another program would. Every open handle on the reader then gets RESET_CARD
// until it reconnects.
void ResetCardElsewhere(const std::string& reader) {
  std::lock_guard lock(S().mutex);
  if (Reader* r = FindReader(reader)) ResetCard(*r);
}

// The hook is called before and after every logged exported call, but not for notes or
// SCardFreeMemory.
void SetHook(Hook hook) {
  std::lock_guard lock(S().mutex);
  S().hook = std::move(hook);
}

// Returns a copy, so the caller can read it after the lock is released.
std::vector<Call> Calls() {
  std::lock_guard lock(S().mutex);
  return S().log;
}

std::vector<std::string> CallTexts() {
  std::lock_guard lock(S().mutex);
  std::vector<std::string> out;
  for (const Call& c : S().log) out.push_back(c.Text());
  return out;
}

std::vector<std::string> CallTexts(const std::string& function) {
  std::lock_guard lock(S().mutex);
  std::vector<std::string> out;
  for (const Call& c : S().log) {
    if (c.function == function) out.push_back(c.Text());
  }
  return out;
}

// Transmits that the body itself rejected, such as for a removed card, are still included; only
// transmits replaced by a fault are left out.
std::vector<std::vector<std::uint8_t>> SentApdus() {
  std::lock_guard lock(S().mutex);
  std::vector<std::vector<std::uint8_t>> out;
  for (const Call& c : S().log) {
    if (c.function == "SCardTransmit" && !c.injected) out.push_back(c.command);
  }
  return out;
}

void ClearCalls() {
  std::lock_guard lock(S().mutex);
  S().log.clear();
}

// Adds a marker to the log without running the hook or the fault queue; its Text is the note
// itself.
void Note(const std::string& text) {
  std::lock_guard lock(S().mutex);
  Call c = Named("note");
  c.note = text;
  S().log.push_back(c);
}

std::size_t OpenContexts() {
  std::lock_guard lock(S().mutex);
  return static_cast<std::size_t>(std::count_if(S().contexts.begin(), S().contexts.end(), [](const auto& c) {
    // No context counts while the service is stopped.
    return c.second == S().generation && S().running;
  }));
}

// Only handles whose context belongs to the current generation count.
std::size_t OpenHandles(const std::string& reader) {
  std::lock_guard lock(S().mutex);
  return static_cast<std::size_t>(std::count_if(S().handles.begin(), S().handles.end(), [&](const auto& h) {
    return h.second.reader == reader && Live(h.second);
  }));
}

// True if any live handle on the reader has begun a transaction and not ended it.
bool InTransaction(const std::string& reader) {
  std::lock_guard lock(S().mutex);
  return std::any_of(S().handles.begin(), S().handles.end(), [&](const auto& h) {
    return h.second.reader == reader && Live(h.second) && h.second.inTransaction;
  });
}

}  // namespace fakepcsc

// ---- pcsc-lite's C interface ------------------------------------------------

using fakepcsc::Call;
using fakepcsc::S;
namespace rv = fakepcsc::rv;

extern "C" {

// Protocol control blocks exported under pcsc-lite's names, so callers can pass them to
// SCardTransmit.
extern const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
extern const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
extern const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

// Scopes above SCARD_SCOPE_SYSTEM are rejected, and a stopped service refuses new contexts.
LONG SCardEstablishContext(DWORD dwScope, LPCVOID, LPCVOID, LPSCARDCONTEXT phContext) {
  return fakepcsc::Run(fakepcsc::Named("SCardEstablishContext"), [&](Call& c) -> unsigned long {
    if (phContext == nullptr) return rv::kInvalidParameter;
    if (dwScope > SCARD_SCOPE_SYSTEM) return rv::kInvalidValue;
    if (!S().running) return rv::kNoService;
    const long id = S().nextContext++;
    // The new context records the current generation, which CheckContext compares against later.
    S().contexts[id] = S().generation;
    *phContext = id;
    c.context = id;
    return rv::kOk;
  });
}

// Releasing a context also drops every handle made through it, without resetting any card.
LONG SCardReleaseContext(SCARDCONTEXT hContext) {
  Call call = fakepcsc::Named("SCardReleaseContext");
  call.context = hContext;
  return fakepcsc::Run(call, [&](Call&) -> unsigned long {
    if (auto e = fakepcsc::CheckContext(hContext)) return *e;
    auto& handles = S().handles;
    // erase returns the next iterator, which lets the loop remove entries while walking the map.
    for (auto it = handles.begin(); it != handles.end();) {
      it = it->second.context == hContext ? handles.erase(it) : std::next(it);
    }
    S().contexts.erase(hContext);
    return rv::kOk;
  });
}

// Checks only that the id is known. A context from before a restart still reports OK here, while
// other calls return NO_SERVICE.
LONG SCardIsValidContext(SCARDCONTEXT hContext) {
  Call call = fakepcsc::Named("SCardIsValidContext");
  call.context = hContext;
  return fakepcsc::Run(call, [&](Call&) -> unsigned long {
    return S().contexts.count(hContext) != 0 ? rv::kOk : rv::kInvalidHandle;
  });
}

// Uses the usual size protocol: a null buffer asks only for the size, and a short buffer gets
// INSUFFICIENT_BUFFER together with the size needed.
LONG SCardListReaderGroups(SCARDCONTEXT hContext, LPSTR mszGroups, LPDWORD pcchGroups) {
  Call call = fakepcsc::Named("SCardListReaderGroups");
  call.context = hContext;
  return fakepcsc::Run(call, [&](Call&) -> unsigned long {
    if (auto e = fakepcsc::CheckContext(hContext)) return *e;
    static const char kGroups[] = "SCard$DefaultReaders\0";
    if (pcchGroups == nullptr) return rv::kInvalidParameter;
    // sizeof counts the literal's own terminator as well as the written one: 20 characters plus
    // two NULs, 22 in all.
    const DWORD needed = sizeof kGroups;
    if (mszGroups == nullptr) {
      *pcchGroups = needed;
      return rv::kOk;
    }
    if (*pcchGroups < needed) {
      *pcchGroups = needed;
      return rv::kInsufficientBuffer;
    }
    std::memcpy(mszGroups, kGroups, needed);
    *pcchGroups = needed;
    return rv::kOk;
  });
}

// Works like the groups call, and SCARD_AUTOALLOCATE also makes it malloc a copy for
// SCardFreeMemory to release.
LONG SCardListReaders(SCARDCONTEXT hContext, LPCSTR, LPSTR mszReaders, LPDWORD pcchReaders) {
  Call call = fakepcsc::Named("SCardListReaders");
  call.context = hContext;
  return fakepcsc::Run(call, [&](Call&) -> unsigned long {
    if (auto e = fakepcsc::CheckContext(hContext)) return *e;
    if (pcchReaders == nullptr) return rv::kInvalidParameter;
    // With no readers it fails before any size query.
    if (S().readers.empty()) return rv::kNoReadersAvailable;
    const std::string multi = fakepcsc::MultiString();
    const DWORD needed = static_cast<DWORD>(multi.size());
    if (mszReaders == nullptr) {
      *pcchReaders = needed;
      return rv::kOk;
    }
    // With auto-allocation, mszReaders actually points to a char pointer, which receives the
    // buffer.
    if (*pcchReaders == SCARD_AUTOALLOCATE) {
      auto* buffer = static_cast<char*>(std::malloc(needed));
      if (buffer == nullptr) return 0x80100006;  // SCARD_E_NO_MEMORY
      std::memcpy(buffer, multi.data(), needed);
      *reinterpret_cast<char**>(mszReaders) = buffer;
      *pcchReaders = needed;
      return rv::kOk;
    }
    if (*pcchReaders < needed) {
      *pcchReaders = needed;
      return rv::kInsufficientBuffer;
    }
    std::memcpy(mszReaders, multi.data(), needed);
    *pcchReaders = needed;
    return rv::kOk;
  });
}

// Not routed through Run, so it is never logged, hooked or failed by a fault.
LONG SCardFreeMemory(SCARDCONTEXT, LPCVOID pvMem) {
  std::free(const_cast<void*>(pvMem));
  return SCARD_S_SUCCESS;
}

LONG SCardConnect(SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode, DWORD dwPreferredProtocols,
                  LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol) {
  Call call = fakepcsc::Named("SCardConnect");
  call.context = hContext;
  // A null reader name is logged as an empty string.
  call.reader = szReader != nullptr ? szReader : "";
  call.shareMode = dwShareMode;
  call.protocols = dwPreferredProtocols;
  return fakepcsc::Run(call, [&](Call& c) -> unsigned long {
    if (auto e = fakepcsc::CheckContext(hContext)) return *e;
    if (szReader == nullptr || phCard == nullptr || pdwActiveProtocol == nullptr)
      return rv::kInvalidParameter;
    // The share mode must lie between exclusive and direct, inclusive.
    if (dwShareMode < SCARD_SHARE_EXCLUSIVE || dwShareMode > SCARD_SHARE_DIRECT) return rv::kInvalidValue;
    fakepcsc::Reader* r = fakepcsc::FindReader(szReader);
    if (r == nullptr) return rv::kUnknownReader;
    // The connecting side is not a handle yet, so it passes 0, an id no handle takes.
    if (fakepcsc::Conflicts(*r, dwShareMode, 0)) return rv::kSharingViolation;
    unsigned long protocol = 0;
    // A direct connection to an empty reader succeeds with protocol 0. Any other connection needs
    // a card and a protocol both sides allow: a card answering 2 asked for 3 gets 2.
    if (dwShareMode != SCARD_SHARE_DIRECT || r->card) {
      if (!r->card) return rv::kNoSmartcard;
      protocol = r->card->Protocol() & dwPreferredProtocols;
      if (protocol == 0) return rv::kProtoMismatch;
      // Only the first connect after an insertion resets the card; later connects share the
      // powered card as it is.
      if (!r->powered) {
        r->card->Reset();
        r->powered = true;
      }
    }
    const long id = S().nextHandle++;
    // The handle copies the reader's current counters, so changes made before this connect do not
    // count against it.
    S().handles[id] =
        fakepcsc::Handle{hContext, r->name, dwShareMode, protocol, r->insertion, r->resets, false};
    *phCard = id;
    *pdwActiveProtocol = protocol;
    c.card = id;
    c.protocols = dwPreferredProtocols;
    return rv::kOk;
  });
}

// Reconnect can change the share mode and protocol of an existing handle.
LONG SCardReconnect(SCARDHANDLE hCard, DWORD dwShareMode, DWORD dwPreferredProtocols, DWORD dwInitialization,
                    LPDWORD pdwActiveProtocol) {
  Call call = fakepcsc::Named("SCardReconnect");
  call.card = hCard;
  call.shareMode = dwShareMode;
  call.protocols = dwPreferredProtocols;
  call.disposition = dwInitialization;
  return fakepcsc::Run(call, [&](Call&) -> unsigned long {
    if (auto e = fakepcsc::CheckHandle(hCard)) return *e;
    if (pdwActiveProtocol == nullptr) return rv::kInvalidParameter;
    // operator[] only finds the entry here, since CheckHandle has already confirmed the handle
    // exists.
    fakepcsc::Handle& h = S().handles[hCard];
    fakepcsc::Reader* r = fakepcsc::FindReader(h.reader);
    if (r == nullptr) return rv::kUnknownReader;
    if (fakepcsc::Conflicts(*r, dwShareMode, hCard)) return rv::kSharingViolation;
    if (!r->card) return rv::kNoSmartcard;
    const unsigned long protocol = r->card->Protocol() & dwPreferredProtocols;
    if (protocol == 0) return rv::kProtoMismatch;
    // Reset and unpower dispositions reset the card, as does an unpowered reader. The reset bumps
    // the count that other handles on the reader see.
    if (dwInitialization == SCARD_RESET_CARD || dwInitialization == SCARD_UNPOWER_CARD || !r->powered) {
      fakepcsc::ResetCard(*r);
      r->powered = true;
    }
    h.shareMode = dwShareMode;
    h.protocol = protocol;
    // Fresh snapshots clear any pending REMOVED_CARD or RESET_CARD for this handle only.
    h.insertion = r->insertion;
    h.resets = r->resets;
    *pdwActiveProtocol = protocol;
    return rv::kOk;
  });
}

// Disconnect works even when the card has been removed or reset since connecting.
LONG SCardDisconnect(SCARDHANDLE hCard, DWORD dwDisposition) {
  Call call = fakepcsc::Named("SCardDisconnect");
  call.card = hCard;
  call.disposition = dwDisposition;
  return fakepcsc::Run(call, [&](Call&) -> unsigned long {
    if (auto e = fakepcsc::CheckHandle(hCard)) return *e;
    // The handle is copied before erase, because erase would invalidate a reference to it.
    const fakepcsc::Handle h = S().handles[hCard];
    S().handles.erase(hCard);
    fakepcsc::Reader* r = fakepcsc::FindReader(h.reader);
    // Only reset and unpower dispositions reset the card; leave and eject just drop the handle.
    if (r != nullptr && r->card &&
        (dwDisposition == SCARD_RESET_CARD || dwDisposition == SCARD_UNPOWER_CARD)) {
      fakepcsc::ResetCard(*r);
    }
    return rv::kOk;
  });
}

#ifndef FAKEPCSC_WITHOUT_BEGIN_TRANSACTION
// (A second build leaves this export out: a PC/SC library that lacks one.)
LONG SCardBeginTransaction(SCARDHANDLE hCard) {
  // A transaction needs the card unchanged since connect, but it does not exclude other handles
  // from using the reader.
  Call call = fakepcsc::Named("SCardBeginTransaction");
  call.card = hCard;
  return fakepcsc::Run(call, [&](Call&) -> unsigned long {
    if (auto e = fakepcsc::CheckHandle(hCard)) return *e;
    fakepcsc::Handle& h = S().handles[hCard];
    if (auto e = fakepcsc::CheckCard(h)) return *e;
    h.inTransaction = true;
    return rv::kOk;
  });
}
#endif

// Ending a transaction does not check the card, and the disposition is only logged.
LONG SCardEndTransaction(SCARDHANDLE hCard, DWORD dwDisposition) {
  Call call = fakepcsc::Named("SCardEndTransaction");
  call.card = hCard;
  call.disposition = dwDisposition;
  return fakepcsc::Run(call, [&](Call&) -> unsigned long {
    if (auto e = fakepcsc::CheckHandle(hCard)) return *e;
    fakepcsc::Handle& h = S().handles[hCard];
    // Ending twice, or without beginning, gives NOT_TRANSACTED.
    if (!h.inTransaction) return rv::kNotTransacted;
    h.inTransaction = false;
    return rv::kOk;
  });
}

// The reader name and the ATR follow the size protocol: a short buffer reports the size needed,
// and the name's size counts its terminator.
LONG SCardStatus(SCARDHANDLE hCard, LPSTR szReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState,
                 LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen) {
  Call call = fakepcsc::Named("SCardStatus");
  call.card = hCard;
  return fakepcsc::Run(call, [&](Call& c) -> unsigned long {
    if (auto e = fakepcsc::CheckHandle(hCard)) return *e;
    const fakepcsc::Handle& h = S().handles[hCard];
    c.reader = h.reader;
    if (auto e = fakepcsc::CheckCard(h)) return *e;
    const std::vector<std::uint8_t> atr = fakepcsc::FindReader(h.reader)->card->Atr();
    const DWORD nameNeeded = static_cast<DWORD>(h.reader.size() + 1);
    // With a length pointer but no buffer, only the size is reported.
    if (pcchReaderLen != nullptr) {
      if (szReaderName != nullptr && *pcchReaderLen < nameNeeded) {
        *pcchReaderLen = nameNeeded;
        return rv::kInsufficientBuffer;
      }
      if (szReaderName != nullptr) std::memcpy(szReaderName, h.reader.c_str(), nameNeeded);
      *pcchReaderLen = nameNeeded;
    }
    if (pcbAtrLen != nullptr) {
      if (pbAtr != nullptr && *pcbAtrLen < atr.size()) {
        *pcbAtrLen = atr.size();
        return rv::kInsufficientBuffer;
      }
      if (pbAtr != nullptr) std::copy(atr.begin(), atr.end(), pbAtr);
      *pcbAtrLen = atr.size();
    }
    // Once the card checks pass, the state reported is present, powered and specific.
    if (pdwState != nullptr) *pdwState = SCARD_PRESENT | SCARD_POWERED | SCARD_SPECIFIC;
    if (pdwProtocol != nullptr) *pdwProtocol = h.protocol;
    return rv::kOk;
  });
}

// Never waits. Each reader's state is compared with the caller's current state, ignoring the high
// 16 bits and the CHANGED bit. It returns OK if any reader differs, otherwise TIMEOUT at once,
// whatever the timeout argument.
LONG SCardGetStatusChange(SCARDCONTEXT hContext, DWORD, SCARD_READERSTATE* rgReaderStates, DWORD cReaders) {
  Call call = fakepcsc::Named("SCardGetStatusChange");
  call.context = hContext;
  return fakepcsc::Run(call, [&](Call&) -> unsigned long {
    if (auto e = fakepcsc::CheckContext(hContext)) return *e;
    if (rgReaderStates == nullptr && cReaders > 0) return rv::kInvalidParameter;
    bool changed = false;
    for (DWORD i = 0; i < cReaders; ++i) {
      SCARD_READERSTATE& rs = rgReaderStates[i];
      // An entry with no name, or a name no reader has, reports UNKNOWN.
      const fakepcsc::Reader* r = rs.szReader != nullptr ? fakepcsc::FindReader(rs.szReader) : nullptr;
      DWORD state = 0;
      rs.cbAtr = 0;
      if (r == nullptr) {
        state = SCARD_STATE_UNKNOWN;
      } else if (!r->card) {
        state = SCARD_STATE_EMPTY;
      } else {
        state = SCARD_STATE_PRESENT;
        const std::vector<std::uint8_t> atr = r->card->Atr();
        // An ATR longer than MAX_ATR_SIZE is cut to that size.
        rs.cbAtr = static_cast<DWORD>(std::min<std::size_t>(atr.size(), MAX_ATR_SIZE));
        std::copy_n(atr.begin(), rs.cbAtr, rs.rgbAtr);
      }
      // For example, a caller passing SCARD_STATE_EMPTY while a card is present gets PRESENT with
      // CHANGED. A caller passing 0 sees a change for every reader.
      if ((rs.dwCurrentState & ~static_cast<DWORD>(0xFFFF0000 | SCARD_STATE_CHANGED)) != state) {
        state |= SCARD_STATE_CHANGED;
        changed = true;
      }
      rs.dwEventState = state;
    }
    // OK reports that at least one reader's state changed.
    return changed ? rv::kOk : rv::kTimeout;
  });
}

// Every valid handle gets UNSUPPORTED_FEATURE; the control code and buffers are ignored.
LONG SCardControl(SCARDHANDLE hCard, DWORD, LPCVOID, DWORD, LPVOID, DWORD, LPDWORD) {
  Call call = fakepcsc::Named("SCardControl");
  call.card = hCard;
  return fakepcsc::Run(call, [&](Call&) -> unsigned long {
    if (auto e = fakepcsc::CheckHandle(hCard)) return *e;
    return rv::kUnsupportedFeature;
  });
}

LONG SCardTransmit(SCARDHANDLE hCard, const SCARD_IO_REQUEST* pioSendPci, LPCBYTE pbSendBuffer,
                   DWORD cbSendLength, SCARD_IO_REQUEST* pioRecvPci, LPBYTE pbRecvBuffer,
                   LPDWORD pcbRecvLength) {
  Call call = fakepcsc::Named("SCardTransmit");
  call.card = hCard;
  // The command is captured before Run, so the log holds it even when a fault replaces the result.
  if (pbSendBuffer != nullptr) call.command.assign(pbSendBuffer, pbSendBuffer + cbSendLength);
  return fakepcsc::Run(call, [&](Call& c) -> unsigned long {
    if (auto e = fakepcsc::CheckHandle(hCard)) return *e;
    if (pioSendPci == nullptr || pbSendBuffer == nullptr || pbRecvBuffer == nullptr ||
        pcbRecvLength == nullptr || cbSendLength < 4) {
      return rv::kInvalidParameter;
    }
    const fakepcsc::Handle& h = S().handles[hCard];
    c.reader = h.reader;
    if (auto e = fakepcsc::CheckCard(h)) return *e;
    // The send PCI must match the handle's protocol; for example, passing the T0 block on a T=1
    // handle gives PROTO_MISMATCH.
    if (pioSendPci->dwProtocol != h.protocol) return rv::kProtoMismatch;
    c.response = fakepcsc::FindReader(h.reader)->card->Transmit(c.command);
    // The card has already answered, and its response is in the log even when the receive buffer
    // turns out too short.
    if (c.response.size() > *pcbRecvLength) {
      *pcbRecvLength = c.response.size();
      return rv::kInsufficientBuffer;
    }
    std::copy(c.response.begin(), c.response.end(), pbRecvBuffer);
    *pcbRecvLength = c.response.size();
    // The receive PCI, when given, is filled with a copy of the send PCI.
    if (pioRecvPci != nullptr) *pioRecvPci = *pioSendPci;
    return rv::kOk;
  });
}

// GetStatusChange never blocks here, so Cancel only checks the context.
LONG SCardCancel(SCARDCONTEXT hContext) {
  Call call = fakepcsc::Named("SCardCancel");
  call.context = hContext;
  return fakepcsc::Run(call, [&](Call&) -> unsigned long {
    if (auto e = fakepcsc::CheckContext(hContext)) return *e;
    return rv::kOk;
  });
}

// Answers from attributes set with SetAttribute, using the same size protocol as the list calls.
LONG SCardGetAttrib(SCARDHANDLE hCard, DWORD dwAttrId, LPBYTE pbAttr, LPDWORD pcbAttrLen) {
  Call call = fakepcsc::Named("SCardGetAttrib");
  call.card = hCard;
  call.attribute = dwAttrId;
  return fakepcsc::Run(call, [&](Call& c) -> unsigned long {
    if (auto e = fakepcsc::CheckHandle(hCard)) return *e;
    if (pcbAttrLen == nullptr) return rv::kInvalidParameter;
    const fakepcsc::Handle& h = S().handles[hCard];
    c.reader = h.reader;
    const fakepcsc::Reader* r = fakepcsc::FindReader(h.reader);
    if (r == nullptr) return rv::kUnknownReader;
    auto it = r->attributes.find(dwAttrId);
    // An attribute id never set on the reader gives UNSUPPORTED_FEATURE.
    if (it == r->attributes.end()) return rv::kUnsupportedFeature;
    const DWORD needed = static_cast<DWORD>(it->second.size());
    if (pbAttr == nullptr) {
      *pcbAttrLen = needed;
      return rv::kOk;
    }
    if (*pcbAttrLen < needed) {
      *pcbAttrLen = needed;
      return rv::kInsufficientBuffer;
    }
    std::copy(it->second.begin(), it->second.end(), pbAttr);
    *pcbAttrLen = needed;
    return rv::kOk;
  });
}

// Setting attributes is refused for every valid handle, and the value passed is ignored.
LONG SCardSetAttrib(SCARDHANDLE hCard, DWORD dwAttrId, LPCBYTE, DWORD) {
  Call call = fakepcsc::Named("SCardSetAttrib");
  call.card = hCard;
  call.attribute = dwAttrId;
  return fakepcsc::Run(call, [&](Call&) -> unsigned long {
    if (auto e = fakepcsc::CheckHandle(hCard)) return *e;
    return rv::kUnsupportedFeature;
  });
}

}  // extern "C"
