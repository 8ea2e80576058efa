/*
 * Keeps one process-wide session table (context, reader names, per-slot card handles, the last
 * handle used, the negotiated protocol and each slot's send protocol) and drives every PC/SC call
 * through it. ListReaderNames starts a fresh context and lists readers; CardConnect finds or lists
 * the reader's slot, connects exclusively, and falls back on shared connects, status reads or
 * reconnects. CardProbe checks a slot again, and CardTransmit, CardReadAllRecords and
 * ReaderGetAttribute use the handle and send protocol stored for the slot. Results that mean the
 * context is lost clear contextValid, so the next CardConnect makes a new context, while CardProbe
 * and ReaderGetAttribute refuse until then. All waits go through a replaceable clock.
 */
#include "reader/reader_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "base/secure_buffer.h"
#include "reader/reader_codes.h"

namespace varnok64 {
namespace {

using std::chrono::milliseconds;

// One table for the whole process, built on first use; every function below reads and writes this
// same instance.
ReaderSessionTable& Table() {
  static ReaderSessionTable table;
  return table;
}

// Returned by reference so SetReaderClock can replace the pointer; nullptr means the system clock.
Clock*& ClockSlot() {
  static Clock* clock = nullptr;
  return clock;
}

void Wait(int ms) {
  Clock* clock = ClockSlot();
  (clock != nullptr ? *clock : SystemClock::Instance()).Sleep(milliseconds(ms));
}

// Valid slots run from 0 to kMaxReaderNames - 1.
bool ValidSlot(ReaderSlot slot) { return slot < kMaxReaderNames; }

// The service is gone (pcscd stopped or restarted) or the context no longer
// exists: every later call on this context would fail the same way, so the
// next operation must establish a new one.
bool ContextLost(int32_t rv) {
  return rv == kScardNoService || rv == kScardServiceStopped || rv == kScardInvalidHandle;
}

// Passes rv through unchanged. The context itself is not released here; the next CardConnect sees
// contextValid cleared, drops the context and establishes a new one.
int32_t Note(int32_t rv) {
  if (ContextLost(rv)) Table().contextValid = 0;
  return rv;
}

// A call on a handle of 0 (nothing connected in that slot) says nothing about
// the context.
int32_t NoteOnHandle(PcscHandle handle, int32_t rv) {
  if (handle == 0 && rv == kScardInvalidHandle) return rv;
  return Note(rv);
}

// Text up to the first NUL; an entry without a NUL yields the whole array.
WString EntryText(const ReaderNameEntry& entry) {
  const auto end = std::find(entry.begin(), entry.end(), u'\0');
  return WString(entry.begin(), end);
}

// Callers keep name shorter than an entry, so at least one NUL always ends it.
void StoreEntry(ReaderNameEntry& entry, WStringView name) {
  entry.fill(u'\0');
  std::copy(name.begin(), name.end(), entry.begin());
}

// Walks the multi-string and copies every non-empty name into the next entry.
// Names longer than an entry holds are skipped (a cut name would name no
// reader); names beyond the table's 16 entries are dropped.
int32_t ParseReaderList(const WString& multi, ReaderNameTable& table) {
  // Example: "A\0B\0\0" gives "A" (pos becomes 2), then "B" (pos 4), then an empty name that is
  // skipped, so 2 is returned. Entries past the returned count keep their old contents.
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < multi.size()) {
    std::size_t end = multi.find(u'\0', pos);
    // A last name without a terminator is still taken.
    if (end == WString::npos) end = multi.size();
    const WStringView name(multi.data() + pos, end - pos);
    pos = end + 1;
    if (name.empty() || name.size() > kReaderNameChars - 1) continue;
    // Checked after the skip, so only a 17th usable name stops the walk.
    if (count == kMaxReaderNames) break;
    StoreEntry(table[count++], name);
  }
  return static_cast<int32_t>(count);
}

// Searches only the first kSearchedSlots entries. Empty entries are skipped so an empty name never
// matches, and with duplicate names the lowest slot wins.
std::optional<ReaderSlot> FindSlot(WStringView name) {
  const auto& names = Table().names;
  for (std::size_t i = 0; i < kSearchedSlots; ++i) {
    if (names[i][0] != u'\0' && EntryText(names[i]) == name) return static_cast<ReaderSlot>(i);
  }
  return std::nullopt;
}

void SetSendProtocol(ReaderSlot slot) {
  auto& t = Table();
  // Uses the protocol of the most recent Connect or Reconnect, shared by all slots; any other
  // protocol leaves the slot's previous value.
  if (t.activeProtocol == kProtocolT0) {
    t.sendProtocols[slot] = PcscT0Pci();
  } else if (t.activeProtocol == kProtocolT1) {
    t.sendProtocols[slot] = PcscT1Pci();
  }
}

int32_t Establish() {
  auto& t = Table();
  PcscContext context = 0;
  const int32_t rv = pcsc::EstablishContext(kScopeUser, context);
  // A failed attempt leaves context at 0 so later code sees no context; contextValid is left to
  // the caller.
  t.context = rv == 0 ? context : 0;
  return rv;
}

// Releases the context in use. The card handles belonged to it and are gone
// with it.
void DropContext() {
  // The release result is ignored. Names, send protocols and contextValid are kept.
  auto& t = Table();
  if (t.context != 0) pcsc::ReleaseContext(t.context);
  t.context = 0;
  t.cards.fill(0);
  t.lastCard = 0;
}

// Lists the readers of the current context into the session table's names.
void ListIntoSessionNames() {
  auto& t = Table();
  // Cleared first, so a failed listing leaves no names and FindSlot matches nothing.
  for (auto& entry : t.names) entry.fill(u'\0');
  WString multi;
  if (Note(pcsc::ListReaders(t.context, kListBufferBytes, multi)) == 0 && !multi.empty()) {
    ParseReaderList(multi, t.names);
  }
}

int32_t Connect(WStringView name, std::uint32_t share, PcscHandle& handle) {
  auto& t = Table();
  // Per the binding, handle and activeProtocol are written only on success.
  return Note(pcsc::Connect(t.context, name, share, kProtocolT0OrT1, handle, t.activeProtocol));
}

int32_t Reconnect(PcscHandle handle) {
  auto& t = Table();
  // Always exclusive with a card reset. NoteOnHandle keeps a call on handle 0 from invalidating
  // the context.
  return NoteOnHandle(
      handle, pcsc::Reconnect(handle, kShareExclusive, kProtocolT0OrT1, kResetCard, t.activeProtocol));
}

// Reads the card status through handle; the reported name rewrites the slot's
// entry when it fits. atr receives the ATR (at most 33 bytes).
int32_t ReadStatus(PcscHandle handle, ReaderSlot slot, Bytes& atr) {
  WString reader;
  std::uint32_t state = 0;
  std::uint32_t protocol = 0;
  // Larger than any ATR; the copy below is cut to kMaxAtrSize. State and protocol are read and
  // then discarded.
  std::array<std::uint8_t, 256> buffer{};
  std::size_t length = 0;
  const int32_t rv =
      NoteOnHandle(handle, pcsc::Status(handle, kStatusNameBytes, reader, state, protocol, buffer, length));
  if (rv != 0) return rv;
  // Strictly less than an entry holds, which leaves room for the terminator.
  if (reader.size() < kReaderNameChars) StoreEntry(Table().names[slot], reader);
  atr.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(length, kMaxAtrSize)));
  return 0;
}

// These three lead CardConnect and CardProbe into their recovery paths instead of returning at
// once.
bool IsRecoverable(int32_t rv) {
  return rv == kScardSharingViolation || rv == kScardRemovedCard || rv == kScardUnresponsiveCard;
}

}  // namespace

const ReaderSessionTable& ReaderSessionState() { return Table(); }

void SetReaderClock(Clock* clock) { ClockSlot() = clock; }

// Always starts a new context. The old one is released first with a 50 ms pause, and all card
// handles are cleared because they belonged to it. Only the caller's names are filled, not the
// session's, and count stays 0 on any error or empty list.
int32_t ListReaderNames(int32_t& count, ReaderNameTable& names) {
  count = 0;
  if (BindWinSCard() != 0) return kReaderUnbound;
  auto& t = Table();
  if (t.context != 0) {
    pcsc::ReleaseContext(t.context);
    Wait(50);
    t.context = 0;
    t.contextValid = 0;
  }
  t.cards.fill(0);
  if (const int32_t rv = Establish(); rv != 0) {
    t.contextValid = 0;
    return rv;
  }
  t.contextValid = 1;
  WString multi;
  const int32_t rv = Note(pcsc::ListReaders(t.context, kListBufferBytes, multi));
  // pcsc-lite reports a list without readers as an error; it is the empty list.
  if (rv == kScardNoReadersAvailable) return 0;
  if (rv != 0) return rv;
  if (multi.empty()) return 0;
  count = ParseReaderList(multi, names);
  return 0;
}

int32_t ConnectReaderCard(WStringView name, ReaderSlot& slot, std::string& atrHex) {
  // Length counts UTF-16 units, 7 to 65.
  if (name.size() < 7 || name.size() > 65) return kReaderBadNameLength;
  Bytes atr;
  if (const int32_t rv = CardConnect(name, slot, atr); rv != 0) return rv;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Cleared only after success; on failure atrHex keeps its old text. Example: ATR bytes 3B 8F
  // become "3B8F".
  atrHex.clear();
  for (std::uint8_t b : atr) {
    atrHex += kDigits[b >> 4];
    atrHex += kDigits[b & 0x0F];
  }
  return 0;
}

int32_t CardConnect(WStringView name, ReaderSlot& slot, Bytes& atr) {
  if (BindWinSCard() != 0) return kReaderUnbound;
  auto& t = Table();

  // 1. A usable context, with the session's names listed in it.
  if (t.contextValid != 1 || t.context == 0) {
    // Old handles go with the old context. The new context's listing fills the names that FindSlot
    // searches.
    DropContext();
    if (const int32_t rv = Establish(); rv != 0) {
      t.contextValid = 0;
      return rv;
    }
    ListIntoSessionNames();
    t.contextValid = 1;
  }

  // 2. The slot by name, listing again once when the name is unknown.
  std::optional<ReaderSlot> found = FindSlot(name);
  if (!found) {
    ListIntoSessionNames();
    found = FindSlot(name);
  }
  const ReaderSlot s = found.value_or(0);
  // A name that matches no entry is recorded in slot 0, but the recoveries
  // below never fall back on slot 0's own reader or handle for it: that would
  // answer with another reader's card.
  const bool matched = found.has_value();
  bool ownHandle = false;  // slot s's handle was stored by this call
  // For an unmatched name this yields 0 until this call stores a handle, so slot 0's earlier
  // handle is never used for it.
  auto slotHandle = [&]() -> PcscHandle { return (matched || ownHandle) ? t.cards[s] : 0; };
  auto storeHandle = [&](PcscHandle h) {
    t.cards[s] = h;
    ownHandle = true;
  };
  // For a match, this is the stored entry, which ReadStatus may have rewritten with the service's
  // name.
  const WString slotName = matched ? EntryText(t.names[s]) : WString(name);

  // 3. Exclusive connect, with one more try after a context renewal.
  bool firstAttempt = false;
  PcscHandle handle = 0;
  int32_t rv = Connect(name, kShareExclusive, handle);
  bool connected = false;
  if (rv == 0) {
    firstAttempt = true;
    connected = true;
  } else if (rv == kScardRemovedCard || rv == kScardUnresponsiveCard) {
    // Removed card: 20 ms before the drop; unresponsive: 10 ms. The drop clears every slot's
    // handle. contextValid is set again only in the unresponsive case, and the new context's
    // readers are not listed.
    const bool removed = rv == kScardRemovedCard;
    Wait(removed ? 20 : 10);
    DropContext();
    Wait(20);
    const int32_t established = Establish();
    if (!removed && established == 0) t.contextValid = 1;
    handle = 0;
    rv = Connect(name, kShareExclusive, handle);
    if (rv == 0) {
      connected = true;
    } else {
      t.cards[s] = 0;
    }
  }
  if (connected) {
    SetSendProtocol(s);
    t.lastCard = handle;
    // Sets ownHandle, so an unmatched name may now use the handle stored in slot 0.
    storeHandle(handle);
  } else if (IsRecoverable(rv)) {
    // 4. Recovery of a card held elsewhere, pulled or unresponsive.
    if (slotHandle() == 0) {
      PcscHandle shared = 0;
      // If this fails, rv takes its error and step 5 returns it with no handle.
      rv = Connect(slotName, kShareShared, shared);
      if (rv == 0) storeHandle(shared);
    } else {
      // This process already holds the card: its status tells the ATR.
      SetSendProtocol(s);
      const PcscHandle held = t.cards[s];
      if (ReadStatus(held, s, atr) == 0) {
        t.lastCard = held;
        slot = s;
        return 0;
      }
      // Falls back on the last handle used when the slot's own handle no longer answers.
      if (t.lastCard != 0 && ReadStatus(t.lastCard, s, atr) == 0) {
        slot = s;
        return 0;
      }
      Wait(10);
      DropContext();
      Wait(20);
      if (Establish() == 0) t.contextValid = 1;
      PcscHandle shared = 0;
      rv = Connect(name, kShareShared, shared);
      if (rv != 0) {
        t.cards[s] = 0;
        return rv;
      }
      SetSendProtocol(s);
      t.lastCard = shared;
      storeHandle(shared);
    }
  } else if (slotHandle() != 0) {
    Wait(20);
    // The reconnect's own result is not returned once a handle exists; step 5's status read
    // decides.
    rv = Reconnect(t.cards[s]);
  }

  // 5. Finish.
  SetSendProtocol(s);
  const PcscHandle finalHandle = slotHandle();
  if (finalHandle == 0) {
    // The slot is reported even on a sharing violation, so the caller learns which slot the name
    // took.
    if (rv == 0 || rv == kScardSharingViolation) slot = s;
    return rv;
  }
  // BeginTransaction's result is ignored.
  if (!firstAttempt) pcsc::BeginTransaction(finalHandle);
  if (const int32_t st = ReadStatus(finalHandle, s, atr); st != 0) return st;
  t.lastCard = finalHandle;
  slot = s;
  return 0;
}

int32_t CardProbe(Bytes& atr, ReaderSlot slot) {
  if (BindWinSCard() != 0) return kReaderUnbound;
  auto& t = Table();
  if (t.contextValid != 1) return kReaderNoContext;
  if (!ValidSlot(slot)) return kScardInvalidParameter;

  // Connect writes t.lastCard only on success, so after a failure it still equals previous.
  const PcscHandle previous = t.lastCard;
  int32_t rv = Connect(EntryText(t.names[slot]), kShareExclusive, t.lastCard);
  // Errors outside the recoverable three fall back to reconnecting the previous handle, or else
  // the slot's own handle.
  if (rv != 0 && !IsRecoverable(rv)) {
    if (previous != 0) {
      Wait(20);
      rv = Reconnect(previous);
      t.lastCard = previous;
    } else if (t.cards[slot] != 0) {
      Wait(20);
      rv = Reconnect(t.cards[slot]);
    }
  }
  // Decides which handle the slot records. A shared connect is tried only on a sharing violation
  // when no handle is known at all.
  if (rv == 0 || IsRecoverable(rv)) {
    if (t.lastCard != 0) {
      t.cards[slot] = t.lastCard;
    } else if (previous != 0) {
      t.cards[slot] = previous;
    } else if (rv == kScardSharingViolation) {
      PcscHandle shared = 0;
      if (Connect(EntryText(t.names[slot]), kShareShared, shared) == 0) {
        t.lastCard = shared;
        t.cards[slot] = shared;
      }
      if (t.lastCard != 0) pcsc::BeginTransaction(t.lastCard);
    }
  }
  // Removed or unresponsive cards end here, after the slot's handle has been updated.
  if (rv != 0 && rv != kScardSharingViolation) return rv;
  SetSendProtocol(slot);
  // Preference order: the last handle, then the slot's handle, then the handle held before this
  // call.
  const PcscHandle through = t.lastCard != 0 ? t.lastCard : (t.cards[slot] != 0 ? t.cards[slot] : previous);
  if (through == 0) return rv;
  int32_t status = ReadStatus(through, slot, atr);
  // pcsc-lite keeps a pulled card's exclusive handle blocking every new
  // connection to the reader until that handle is reconnected, so a card put
  // back would never be seen: reconnect the held handle and ask again. With
  // the reader still empty the reconnect fails and the removal stands.
  if (rv == kScardSharingViolation && (status == kScardRemovedCard || status == kScardResetCard)) {
    Wait(20);
    if (Reconnect(through) == 0) status = ReadStatus(through, slot, atr);
  }
  // The status read decides, so a sharing violation followed by a good status returns 0.
  return status;
}

// Disconnects with a card reset and clears the handles whatever the result; other slots keep
// theirs. The 200 ms pause follows every call.
int32_t CardDisconnect(ReaderSlot slot) {
  if (BindWinSCard() != 0) return kReaderUnbound;
  if (!ValidSlot(slot)) return kScardInvalidParameter;
  auto& t = Table();
  const PcscHandle handle = t.cards[slot] != 0 ? t.cards[slot] : t.lastCard;
  int32_t rv = 0;
  if (handle != 0) rv = NoteOnHandle(handle, pcsc::Disconnect(handle, kResetCard));
  t.cards[slot] = 0;
  t.lastCard = 0;
  Wait(200);
  return rv;
}

int32_t CardDisconnectByName(WStringView name) {
  if (BindWinSCard() != 0) return kReaderUnbound;
  auto& t = Table();
  const ReaderSlot s = FindSlot(name).value_or(0);
  int32_t rv = 0;
  // With no handle in the slot, the whole session is released and the library unbound; the next
  // call binds it again.
  if (t.cards[s] != 0) {
    rv = NoteOnHandle(t.cards[s], pcsc::Disconnect(t.cards[s], kResetCard));
  } else {
    rv = ReleaseReaderSession();
  }
  t.cards[s] = 0;
  t.lastCard = 0;
  Wait(200);
  return rv;
}

// Card handles are not disconnected one by one; they end with the released context. Returns the
// release result, 0 when there was no context.
int32_t ReleaseReaderSession() {
  if (BindWinSCard() != 0) return kReaderUnbound;
  auto& t = Table();
  t.cards.fill(0);
  for (auto& entry : t.names) entry.fill(u'\0');
  t.lastCard = 0;
  t.contextValid = 0;
  int32_t rv = 0;
  if (t.context != 0) rv = pcsc::ReleaseContext(t.context);
  t.context = 0;
  // The stored protocol addresses point into the library being freed just below.
  t.sendProtocols.fill(nullptr);
  t.activeProtocol = 0;
  UnbindWinSCard();
  return rv;
}

// Builds a short APDU: header, then Lc and data when lc is not 0, then Le under the rules below.
// Returns 0 for 9000, a negative PC/SC error, -1 for a failed exchange, or any other status word
// as a positive value, e.g. 6A 82 gives 0x6A82.
int32_t CardTransmit(ReaderSlot slot, std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                     std::uint8_t lc, std::uint8_t* le, const std::uint8_t* data,
                     std::span<std::uint8_t> response) {
  if (BindWinSCard() != 0) return kReaderUnbound;
  if (!ValidSlot(slot) || (lc != 0 && data == nullptr)) return kScardInvalidParameter;
  auto& t = Table();
  const PcscProtocolInfo protocol = t.sendProtocols[slot];
  const PcscHandle handle = t.cards[slot];

  std::uint8_t currentLe = le != nullptr ? *le : 0;
  int retries = 0;
  // 4 header bytes, Lc, up to 255 data bytes and Le need at most 261 bytes.
  std::array<std::uint8_t, 300> command{};
  std::array<std::uint8_t, kTransmitResponseSize + 2> received{};
  for (;;) {
    std::size_t n = 0;
    command[n++] = cla;
    command[n++] = ins;
    command[n++] = p1;
    command[n++] = p2;
    if (lc != 0) {
      command[n++] = lc;
      std::copy(data, data + lc, command.begin() + static_cast<std::ptrdiff_t>(n));
      n += lc;
    }
    // On T=1, Le is sent only on the first try; on T=0, only when no data goes with the command.
    // Without a known protocol it is never sent.
    const bool appendLe =
        le != nullptr && ((protocol != nullptr && protocol == PcscT1Pci() && retries == 0) ||
                          (protocol != nullptr && protocol == PcscT0Pci() && lc == 0));
    if (appendLe) command[n++] = currentLe;

    std::size_t got = 0;
    const int32_t rv =
        NoteOnHandle(handle, pcsc::Transmit(handle, protocol, std::span(command.data(), n),
                                            std::span(received.data(), kTransmitResponseSize), got));
    SecureWipe(command.data(), n);  // the command may have carried a PIN
    if (rv != 0) return rv;

    // Data arrived. A caller that passed no le expects none, so this is treated as a failure after
    // wiping.
    if (got > 2) {
      if (le == nullptr) {
        SecureWipe(received.data(), got);
        return kReaderUnbound;
      }
      const std::size_t dataLength = got - 2;
      const std::size_t copied = std::min(dataLength, response.size());
      std::copy_n(received.begin(), copied, response.begin());
      *le = static_cast<std::uint8_t>(copied);
      const int32_t sw = (received[got - 2] << 8) | received[got - 1];
      SecureWipe(received.data(), got);
      return sw == 0x9000 ? 0 : sw;
    }
    if (got < 2) return kReaderUnbound;  // no status word: a failed exchange

    const std::uint8_t sw1 = received[0];
    const std::uint8_t sw2 = received[1];
    // Wrong length: resend with the card's Le, e.g. 6C 20 resends with Le 0x20. Once the resends
    // are used up, or with no room for a response, the result is 0x6C00 + sw2.
    if (sw1 == 0x6C) {
      ++retries;
      currentLe = sw2;
      if (!response.empty() && retries <= kMaxWrongLengthResends) continue;
      return 0x6C00 + sw2;
    }
    // More data waits: one GET RESPONSE follows. Example: currentLe 0 and 61 20 give Le 0x20,
    // while currentLe 0xFF keeps 0xFF. A further 61 in its answer is not followed.
    if (sw1 == 0x61) {
      const std::uint8_t getLength = le != nullptr ? std::max(currentLe, sw2) : sw2;
      if (le != nullptr) *le = sw2;
      const std::array<std::uint8_t, 5> getResponse{0x00, 0xC0, 0x00, 0x00, getLength};
      std::size_t more = 0;
      const int32_t grv = NoteOnHandle(handle, pcsc::Transmit(handle, protocol, getResponse, received, more));
      if (grv != 0) {
        if (le != nullptr) *le = 0;
        return grv;
      }
      // The card's status word for GET RESPONSE does not change the result;
      // only the data it really sent is handed on.
      const std::size_t available = more >= 2 ? more - 2 : 0;
      // Never more than the card announced, received, or the caller can hold.
      const std::size_t copied = std::min({static_cast<std::size_t>(sw2), available, response.size()});
      std::copy_n(received.begin(), copied, response.begin());
      if (le != nullptr) *le = static_cast<std::uint8_t>(copied);
      SecureWipe(received.data(), more);
      return 0;
    }
    const int32_t sw = (sw1 << 8) | sw2;
    return sw == 0x9000 ? 0 : sw;
  }
}

// Sends READ RECORD with the fixed parameters shown. The answer lands directly in the caller's
// span, cut to kReadAllRecordsSize, with the status word left in the two bytes after the data.
int32_t CardReadAllRecords(ReaderSlot slot, std::uint32_t* length, std::span<std::uint8_t> response) {
  if (BindWinSCard() != 0) return kReaderUnbound;
  if (!ValidSlot(slot)) return kScardInvalidParameter;
  auto& t = Table();
  const PcscProtocolInfo protocol = t.sendProtocols[slot];
  const PcscHandle handle = t.cards[slot];
  std::array<std::uint8_t, 7> command{0x00, 0xB2, 0x01, 0x05, 0, 0, 0};
  std::size_t n = 4;
  if (length != nullptr && protocol != nullptr && (protocol == PcscT0Pci() || protocol == PcscT1Pci())) {
    // The low 24 bits of *length, high byte first: 0x000200 gives 00 02 00.
    command[n++] = static_cast<std::uint8_t>(*length >> 16);
    command[n++] = static_cast<std::uint8_t>(*length >> 8);
    command[n++] = static_cast<std::uint8_t>(*length);
  }
  std::size_t got = 0;
  const std::span<std::uint8_t> area = response.first(std::min(response.size(), kReadAllRecordsSize));
  const int32_t rv =
      NoteOnHandle(handle, pcsc::Transmit(handle, protocol, std::span(command.data(), n), area, got));
  if (rv != 0) return rv;
  if (got < 2) return kReaderUnbound;
  // length changes only when data came back, and then holds the data count without the status
  // word.
  if (got > 2 && length != nullptr) *length = static_cast<std::uint32_t>(got - 2);
  const int32_t sw = (area[got - 2] << 8) | area[got - 1];
  return sw == 0x9000 ? 0 : sw;
}

int32_t ReaderGetAttribute(ReaderSlot slot, std::uint32_t attribute, std::uint32_t& length,
                           std::span<std::uint8_t, kAttributeBufferSize> buffer) {
  // The context is checked before binding, so an unbound library with no context still answers
  // kReaderNoContext.
  auto& t = Table();
  if (t.contextValid != 1) return kReaderNoContext;
  if (BindWinSCard() != 0) return kReaderUnbound;
  // attribute is an index, 0 to 2, into kIds below.
  if (!ValidSlot(slot) || attribute > 2) return kScardInvalidParameter;
  static constexpr std::uint32_t kIds[] = {kAttrVendorName, kAttrVendorIfdType, kAttrVendorIfdVersion};
  std::array<std::uint8_t, kAttributeBufferSize> value{};
  std::size_t got = 0;
  const PcscHandle handle = t.cards[slot];
  const int32_t rv = NoteOnHandle(handle, pcsc::GetAttrib(handle, kIds[attribute], value, got));
  if (rv != 0) return rv;
  if (attribute < 2) {
    std::copy_n(value.begin(), got, buffer.begin());
    length = static_cast<std::uint32_t>(got);
    return 0;
  }
  // Read little-endian; a short answer reads as zeros because value starts zeroed. Example: 04 03
  // 02 01 gives 0x01020304, "01020304" and then "01.02.0304".
  const std::uint32_t version =
      static_cast<std::uint32_t>(value[0]) | (static_cast<std::uint32_t>(value[1]) << 8) |
      (static_cast<std::uint32_t>(value[2]) << 16) | (static_cast<std::uint32_t>(value[3]) << 24);
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", version);
  const char text[10] = {digits[0], digits[1], '.',       digits[2], digits[3],
                         '.',       digits[4], digits[5], digits[6], digits[7]};
  // Ten characters without a terminator.
  std::copy_n(text, 10, buffer.begin());
  length = 10;
  return 0;
}

// Matches an ASCII case-insensitive prefix, in table order; 0 when none matches.
int32_t ClassifyReaderModel(std::string_view name) {
  if (name.empty()) return kReaderEmptyName;
  struct Model {
    std::string_view prefix;
    int32_t cls;
  };
  static constexpr Model kModels[] = {
      {"Todos eCode Connectable II", 1},
      {"ACS ACR83U", 2},
      {"Todos eCode Connectable", 3},
      {"ACS APG8201", 1},
      {"CASTLES EZpad", 2},
  };
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const Model& m : kModels) {
    if (name.size() < m.prefix.size()) continue;
    if (std::equal(m.prefix.begin(), m.prefix.end(), name.begin(),
                   [&](char a, char b) { return lower(a) == lower(b); })) {
      return m.cls;
    }
  }
  return 0;
}

}  // namespace varnok64
