// The reader session against the fake PC/SC library: the exact PC/SC calls and
// waits of each path, the recovery paths of CardConnect and CardProbe, and the
// renewal of a context that the service no longer knows.

#include "reader/reader_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "reader/reader_codes.h"
#include "session_fixture.h"

namespace varnok64 {
namespace {

using fakepcsc::CallTexts;
using Texts = std::vector<std::string>;
namespace rv = fakepcsc::rv;

class ReaderSessionTest : public fakepcsc::SessionFixture {
 protected:
  // Clears the ATR and presets slot 99, so a path that reports no slot leaves 99 behind.
  int32_t Connect(const WString& name) {
    atr_.clear();
    slot_ = 99;
    return CardConnect(name, slot_, atr_);
  }
  // The session and the fake back to nothing, inside one test.
  void Restart() {
    ReleaseReaderSession();
    fakepcsc::Reset();
  }
  // Gives access to the session's state table, which the tests read to check handles, the context
  // and the slot entries.
  const ReaderSessionTable& T() { return ReaderSessionState(); }

  ReaderSlot slot_ = 99;
  Bytes atr_;
};

TEST_F(ReaderSessionTest, ListingCopiesNamesSkippingOverlongAndSurplusOnes) {
  // 63 characters is the longest name kept. A 64-character name is skipped, and later names still
  // fill the table.
  const std::string n63(63, 'n');
  struct Case {
    const char* what;
    std::vector<std::string> readers;
    int32_t count;
    std::vector<std::string> first;  // the first names expected in the table
  };
  std::vector<std::string> eighteen;
  // Reader 10 to Reader 27. Only the first sixteen are kept, so the last entry is Reader 25.
  for (int i = 0; i < 18; ++i) eighteen.push_back("Reader " + std::to_string(10 + i));
  const std::vector<Case> cases = {
      {"two", {"Reader A", "Reader B"}, 2, {"Reader A", "Reader B"}},
      {"none", {}, 0, {}},
      {"more than sixteen", eighteen, 16, {"Reader 10", "Reader 11"}},
      {"over 63 characters", {n63, std::string(64, 'x'), "Reader C"}, 2, {n63, "Reader C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    for (const auto& r : c.readers) fakepcsc::AddReader(r);
    // The preset of -7 proves the count is written even when no reader is listed.
    int32_t count = -7;
    ReaderNameTable names{};
    EXPECT_EQ(ListReaderNames(count, names), 0);
    EXPECT_EQ(count, c.count);
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      EXPECT_EQ(LowBytes(names[i].data()), c.first[i]);
    }
    if (c.count == 16) {
      EXPECT_EQ(LowBytes(names[15].data()), "Reader 25");
    }
    // Every successful listing leaves a valid context behind.
    EXPECT_EQ(T().contextValid, 1);
  }
}

TEST_F(ReaderSessionTest, ListingReplacesTheContextAndEndsEveryCardHandle) {
  AddCard("Reader A");
  int32_t count = 0;
  ReaderNameTable names{};
  ASSERT_EQ(ListReaderNames(count, names), 0);
  EXPECT_EQ(CallTexts(), (Texts{"EstablishContext = OK", "ListReaders = OK"}));
  ASSERT_EQ(Connect(u"Reader A"), 0);
  ASSERT_NE(T().cards[0], 0);
  fakepcsc::ClearCalls();
  // A second listing releases the context, waits 50, establishes a new one and lists again. Slot
  // 0's card handle ends with the old context, and no handle stays open.
  ASSERT_EQ(ListReaderNames(count, names), 0);
  EXPECT_EQ(CallTexts(),
            (Texts{"ReleaseContext = OK", "wait 50", "EstablishContext = OK", "ListReaders = OK"}));
  EXPECT_EQ(T().cards[0], 0);
  EXPECT_EQ(fakepcsc::OpenHandles("Reader A"), 0u);
}

TEST_F(ReaderSessionTest, FailedListingReportsTheErrorAndNoReaders) {
  fakepcsc::AddReader("Reader A");
  struct Case {
    const char* function;
    int32_t expected;
    int contextValid;
  };
  // A failed EstablishContext leaves no valid context, while a failed SCardListReaders keeps the
  // context it just made. Either way count is cleared from 3 to 0 and the PC/SC code is returned.
  for (const Case& c : {Case{"SCardEstablishContext", kScardNoService, 0},
                        Case{"SCardListReaders", kScardInsufficientBuffer, 1}}) {
    SCOPED_TRACE(c.function);
    fakepcsc::FailNext(c.function, static_cast<std::uint32_t>(c.expected));
    int32_t count = 3;
    ReaderNameTable names{};
    EXPECT_EQ(ListReaderNames(count, names), c.expected);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(T().contextValid, c.contextValid);
  }
}

TEST_F(ReaderSessionTest, ConnectReaderCardChecksTheNameLengthAndGivesTheAtrInHex) {
  const std::string n65(65, 'r');
  AddCard("Rdr 007");
  AddCard(n65);
  struct Case {
    WString name;
    int32_t expected;
  };
  // A 6-character name is refused while 7 and 65 characters are accepted; 66 is refused. A refused
  // name makes no PC/SC call at all.
  for (const Case& c : {Case{u"Rdr 00", kReaderBadNameLength}, Case{u"Rdr 007", 0}, Case{Widen(n65), 0},
                        Case{Widen(n65 + "r"), kReaderBadNameLength}}) {
    SCOPED_TRACE(LowBytes(c.name));
    fakepcsc::ClearCalls();
    ReaderSlot slot = 99;
    std::string hex;
    EXPECT_EQ(ConnectReaderCard(c.name, slot, hex), c.expected);
    if (c.expected == 0) {
      // The ATR comes back as upper-case hex.
      EXPECT_EQ(hex, "3B8A01FE");
      EXPECT_EQ(slot, 0u);
    } else {
      EXPECT_TRUE(fakepcsc::Calls().empty());
    }
    // Frees the slot so that the next case connects from scratch.
    CardDisconnect(slot);
  }
}

TEST_F(ReaderSessionTest, FirstConnectEstablishesListsAndConnectsExclusively) {
  // Protocol 1 is T=0 and 2 is T=1.
  AddCard("Reader A", 1);
  AddCard("Reader B", 2);
  ASSERT_EQ(Connect(u"Reader B"), 0);
  // The first connect establishes and lists by itself. The slot is the reader's index in that
  // listing, 1 for Reader B.
  EXPECT_EQ(CallTexts(), (Texts{"EstablishContext = OK", "ListReaders = OK",
                                "Connect(Reader B, exclusive) = OK", "Status = OK"}));
  EXPECT_EQ(slot_, 1u);
  EXPECT_EQ(atr_, (Bytes{0x3B, 0x8A, 0x01, 0xFE}));
  EXPECT_NE(T().cards[1], 0);
  EXPECT_EQ(T().lastCard, T().cards[1]);
  // The send protocol recorded for each slot follows the card's protocol: T=1 for Reader B and T=0
  // for Reader A.
  EXPECT_EQ(T().sendProtocols[1], PcscT1Pci());
  // A plain first connect begins no transaction; the recovery paths below do begin one.
  EXPECT_FALSE(fakepcsc::InTransaction("Reader B"));
  ASSERT_EQ(Connect(u"Reader A"), 0);
  EXPECT_EQ(slot_, 0u);
  EXPECT_EQ(T().sendProtocols[0], PcscT0Pci());
}

TEST_F(ReaderSessionTest, ConnectRecoversByItsRulesOrReportsTheError) {
  const Texts start = {"EstablishContext = OK", "ListReaders = OK"};
  struct Case {
    const char* what;
    std::function<void()> setup;
    int32_t expected;
    ReaderSlot slot;  // 99: no slot reported
    Texts calls;      // after establishing and listing
  };
  // These paths follow a failed first exclusive connect. A removed card waits 20 and an
  // unresponsive one waits 10; both then release the context, wait 20, establish again without
  // listing, connect exclusively and begin a transaction, and try a shared connect if the retry
  // fails too. A sharing violation goes straight to the shared connect and still reports slot 0.
  // An empty reader is reported at once without a retry, and the slot stays 99.
  const std::vector<Case> cases = {
      {"card pulled and put back since the last connection",
       [] { fakepcsc::FailNext("SCardConnect", rv::kRemovedCard); },
       0,
       0,
       {"Connect(Reader A, exclusive) = REMOVED_CARD", "wait 20", "ReleaseContext = OK", "wait 20",
        "EstablishContext = OK", "Connect(Reader A, exclusive) = OK", "BeginTransaction = OK",
        "Status = OK"}},
      {"unresponsive card",
       [] { fakepcsc::FailNext("SCardConnect", rv::kUnresponsiveCard); },
       0,
       0,
       {"Connect(Reader A, exclusive) = UNRESPONSIVE_CARD", "wait 10", "ReleaseContext = OK", "wait 20",
        "EstablishContext = OK", "Connect(Reader A, exclusive) = OK", "BeginTransaction = OK",
        "Status = OK"}},
      {"removed on every try",
       [] { fakepcsc::FailNext("SCardConnect", rv::kRemovedCard, 3); },
       kScardRemovedCard,
       99,
       {"Connect(Reader A, exclusive) = REMOVED_CARD", "wait 20", "ReleaseContext = OK", "wait 20",
        "EstablishContext = OK", "Connect(Reader A, exclusive) = REMOVED_CARD",
        "Connect(Reader A, shared) = REMOVED_CARD"}},
      {"held exclusively by another process",
       [] { fakepcsc::HoldExclusive("Reader A"); },
       kScardSharingViolation,
       0,
       {"Connect(Reader A, exclusive) = SHARING_VIOLATION", "Connect(Reader A, shared) = SHARING_VIOLATION"}},
      {"empty reader",
       [] { fakepcsc::RemoveCard("Reader A"); },
       kScardNoSmartcard,
       99,
       {"Connect(Reader A, exclusive) = NO_SMARTCARD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    AddCard("Reader A");
    c.setup();
    EXPECT_EQ(Connect(u"Reader A"), c.expected);
    EXPECT_EQ(slot_, c.slot);
    Texts expected = start;
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(CallTexts(), expected);
    if (c.expected == 0) {
      // Every recovered connect delivers the ATR and leaves the card inside a transaction.
      EXPECT_EQ(atr_, (Bytes{0x3B, 0x8A, 0x01, 0xFE}));
      EXPECT_TRUE(fakepcsc::InTransaction("Reader A"));
    }
  }
}

TEST_F(ReaderSessionTest, ConnectToACardThisProcessHoldsReadsItsStatus) {
  AddCard("Reader A");
  AddCard("Reader B");
  ASSERT_EQ(Connect(u"Reader B"), 0);
  const PcscHandle held = T().cards[1];
  fakepcsc::ClearCalls();
  ASSERT_EQ(Connect(u"Reader B"), 0);
  // For a reader this process already holds, the exclusive connect meets a sharing violation, and
  // one Status on the held handle is enough. The same handle is kept and only one handle is open.
  EXPECT_EQ(CallTexts(), (Texts{"Connect(Reader B, exclusive) = SHARING_VIOLATION", "Status = OK"}));
  EXPECT_EQ(slot_, 1u);
  EXPECT_EQ(atr_, (Bytes{0x3B, 0x8A, 0x01, 0xFE}));
  EXPECT_EQ(T().cards[1], held);
  EXPECT_EQ(fakepcsc::OpenHandles("Reader B"), 1u);
}

TEST_F(ReaderSessionTest, ConnectAfterTheHeldCardWasSwappedRenewsTheContextAndConnectsShared) {
  AddCard("Reader A");
  ASSERT_EQ(Connect(u"Reader A"), 0);
  fakepcsc::RemoveCard("Reader A");
  AddCard("Reader A");
  fakepcsc::ClearCalls();
  ASSERT_EQ(Connect(u"Reader A"), 0);
  // The held handle's Status reports the removed card twice. The session then waits 10, renews the
  // context with a 20 wait, connects shared and begins a transaction. The new handle takes slot 0
  // and becomes lastCard.
  EXPECT_EQ(CallTexts(), (Texts{"Connect(Reader A, exclusive) = SHARING_VIOLATION", "Status = REMOVED_CARD",
                                "Status = REMOVED_CARD", "wait 10", "ReleaseContext = OK", "wait 20",
                                "EstablishContext = OK", "Connect(Reader A, shared) = OK",
                                "BeginTransaction = OK", "Status = OK"}));
  EXPECT_EQ(slot_, 0u);
  EXPECT_EQ(T().lastCard, T().cards[0]);
}

TEST_F(ReaderSessionTest, ConnectReconnectsAHeldHandleOnOtherErrors) {
  auto card = AddCard("Reader A");
  ASSERT_EQ(Connect(u"Reader A"), 0);
  const int resets = card->resets;
  fakepcsc::ClearCalls();
  fakepcsc::FailNext("SCardConnect", 0x80100017);  // reader unavailable
  ASSERT_EQ(Connect(u"Reader A"), 0);
  // With a handle held, any other connect error leads to a 20 wait and a reconnect of that handle,
  // exclusive and with a reset, which the card's reset counter records.
  EXPECT_EQ(CallTexts(), (Texts{"Connect(Reader A, exclusive) = 0x80100017", "wait 20",
                                "Reconnect(exclusive, reset) = OK", "BeginTransaction = OK", "Status = OK"}));
  EXPECT_EQ(card->resets, resets + 1);
}

TEST_F(ReaderSessionTest, UnknownNameNeverFallsBackOnSlotZerosCard) {
  AddCard("Reader A");
  ASSERT_EQ(Connect(u"Reader A"), 0);
  const PcscHandle held = T().cards[0];
  fakepcsc::ClearCalls();
  EXPECT_EQ(Connect(u"Reader X"), kScardUnknownReader);
  // The context is still valid, so only a new listing comes before the connect. The unknown reader
  // is reported, the slot stays 99 and slot 0's handle is untouched.
  EXPECT_EQ(CallTexts(), (Texts{"ListReaders = OK", "Connect(Reader X, exclusive) = UNKNOWN_READER"}));
  EXPECT_EQ(slot_, 99u);
  EXPECT_EQ(T().cards[0], held);

  // Another process holds a reader beyond the searched eight: the shared
  // fall-back goes to that reader, not to the reader of slot 0.
  for (int i = 1; i <= 8; ++i) AddCard("Reader " + std::to_string(i));
  // Together with Reader A, Reader 1 to 8 make Reader 8 the ninth listed.
  fakepcsc::HoldExclusive("Reader 8");
  fakepcsc::ClearCalls();
  EXPECT_EQ(Connect(u"Reader 8"), kScardSharingViolation);
  EXPECT_EQ(CallTexts(), (Texts{"ListReaders = OK", "Connect(Reader 8, exclusive) = SHARING_VIOLATION",
                                "Connect(Reader 8, shared) = SHARING_VIOLATION"}));
  // Slot 0 is reported, but its handle is still the one held for Reader A.
  EXPECT_EQ(slot_, 0u);
  EXPECT_EQ(T().cards[0], held);
}

TEST_F(ReaderSessionTest, NinthReaderIsConnectedByNameAndRecordedInSlotZero) {
  // Reader 0 to Reader 8 make Reader 8 the ninth in the listing.
  for (int i = 0; i < 9; ++i) AddCard("Reader " + std::to_string(i));
  ASSERT_EQ(Connect(u"Reader 8"), 0);
  EXPECT_EQ(slot_, 0u);
  // It still gets exactly one handle, which is recorded in slot 0.
  EXPECT_EQ(fakepcsc::OpenHandles("Reader 8"), 1u);
  EXPECT_EQ(LowBytes(T().names[0].data()), "Reader 8");  // the status rewrote the entry
}

TEST_F(ReaderSessionTest, AContextTheServiceLostIsRenewedByTheNextConnect) {
  struct Case {
    const char* what;
    std::function<int32_t()> operation;
  };
  // In each case the fake's service restart leaves a context that the service no longer knows.
  const std::vector<Case> cases = {
      {"connect", [this] { return Connect(u"Reader A"); }},
      {"transmit",
       [] {
         std::uint8_t le = 0;
         return CardTransmit(0, 0x00, 0xB0, 0, 0, 0, &le, nullptr, {});
       }},
      {"probe",
       [] {
         Bytes atr;
         return CardProbe(atr, 0);
       }},
      {"disconnect", [] { return CardDisconnect(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    AddCard("Reader A");
    ASSERT_EQ(Connect(u"Reader A"), 0);
    fakepcsc::RestartService();
    // Each operation returns the no-service code and marks the context invalid.
    EXPECT_EQ(c.operation(), kScardNoService);
    EXPECT_EQ(T().contextValid, 0);
    fakepcsc::ClearCalls();
    ASSERT_EQ(Connect(u"Reader A"), 0);
    // The next connect releases the old context without stopping at its NO_SERVICE answer, then
    // establishes, lists and connects. Only one context stays open.
    EXPECT_EQ(CallTexts(), (Texts{"ReleaseContext = NO_SERVICE", "EstablishContext = OK", "ListReaders = OK",
                                  "Connect(Reader A, exclusive) = OK", "Status = OK"}));
    EXPECT_EQ(fakepcsc::OpenContexts(), 1u);
  }
}

TEST_F(ReaderSessionTest, ProbeFollowsTheCardInTheSlot) {
  struct Case {
    const char* what;
    std::function<void()> setup;  // after a connect to Reader A
    int32_t expected;
    Texts calls;
  };
  // Each case starts from a held connection to Reader A. While a handle is held, the probe tries
  // an exclusive connect, which that handle blocks, and then reads Status. After a removed card it
  // waits 20 and reconnects with a reset; a pulled card reports REMOVED_CARD even though the
  // reconnect got NO_SMARTCARD. With nothing held, the exclusive connect alone decides the result.
  const std::vector<Case> cases = {
      {"held card present", [] {}, 0, {"Connect(Reader A, exclusive) = SHARING_VIOLATION", "Status = OK"}},
      {"held card pulled",
       [] { fakepcsc::RemoveCard("Reader A"); },
       kScardRemovedCard,
       {"Connect(Reader A, exclusive) = SHARING_VIOLATION", "Status = REMOVED_CARD", "wait 20",
        "Reconnect(exclusive, reset) = NO_SMARTCARD"}},
      // The pulled card's handle still blocks new connections: it is reconnected.
      {"held card pulled and put back",
       [] {
         fakepcsc::RemoveCard("Reader A");
         fakepcsc::InsertCard("Reader A", std::make_shared<fakepcsc::ScriptedCard>(
                                              std::vector<std::uint8_t>{0x3B, 0x8A, 0x01, 0xFE}, 2, nullptr));
       },
       0,
       {"Connect(Reader A, exclusive) = SHARING_VIOLATION", "Status = REMOVED_CARD", "wait 20",
        "Reconnect(exclusive, reset) = OK", "Status = OK"}},
      {"card present, nothing held",
       [] { CardDisconnect(0); },
       0,
       {"Connect(Reader A, exclusive) = OK", "Status = OK"}},
      {"empty reader, nothing held",
       [] {
         CardDisconnect(0);
         fakepcsc::RemoveCard("Reader A");
       },
       kScardNoSmartcard,
       {"Connect(Reader A, exclusive) = NO_SMARTCARD"}},
      {"reset elsewhere, held",
       [] {
         fakepcsc::ResetCardElsewhere("Reader A");
         fakepcsc::FailNext("SCardConnect", 0x80100017);
       },
       0,
       {"Connect(Reader A, exclusive) = 0x80100017", "wait 20", "Reconnect(exclusive, reset) = OK",
        "Status = OK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    AddCard("Reader A");
    ASSERT_EQ(Connect(u"Reader A"), 0);
    c.setup();
    fakepcsc::ClearCalls();
    Bytes atr;
    // Probes slot 0, the slot Reader A was given.
    EXPECT_EQ(CardProbe(atr, 0), c.expected);
    EXPECT_EQ(CallTexts(), c.calls);
    if (c.expected == 0) {
      // A successful probe also delivers the current card's ATR.
      EXPECT_EQ(atr, (Bytes{0x3B, 0x8A, 0x01, 0xFE}));
    }
  }
}

TEST_F(ReaderSessionTest, ProbeAndAttributesNeedAContext) {
  AddCard("Reader A");
  Bytes atr;
  std::uint32_t length = 0;
  std::array<std::uint8_t, kAttributeBufferSize> buffer{};
  // Neither call establishes a context of its own, unlike connect and listing: both return
  // kReaderNoContext and make no PC/SC call.
  EXPECT_EQ(CardProbe(atr, 0), kReaderNoContext);
  EXPECT_EQ(ReaderGetAttribute(0, 0, length, buffer), kReaderNoContext);
  EXPECT_TRUE(fakepcsc::Calls().empty());
}

TEST_F(ReaderSessionTest, DisconnectResetsTheCardAndWaits) {
  auto card = AddCard("Reader A");
  ASSERT_EQ(Connect(u"Reader A"), 0);
  fakepcsc::ClearCalls();
  EXPECT_EQ(CardDisconnect(0), 0);
  // The disconnect resets the card and waits 200. The slot and lastCard are cleared, and no handle
  // stays open.
  EXPECT_EQ(CallTexts(), (Texts{"Disconnect(reset) = OK", "wait 200"}));
  EXPECT_EQ(T().cards[0], 0);
  EXPECT_EQ(T().lastCard, 0);
  EXPECT_EQ(fakepcsc::OpenHandles("Reader A"), 0u);
  fakepcsc::ClearCalls();
  // An empty slot still returns 0 and waits 200, with no PC/SC call.
  EXPECT_EQ(CardDisconnect(0), 0);
  EXPECT_EQ(CallTexts(), (Texts{"wait 200"}));
}

TEST_F(ReaderSessionTest, DisconnectByNameEndsThatSlotOrTheWholeSession) {
  AddCard("Reader A");
  AddCard("Reader B");
  ASSERT_EQ(Connect(u"Reader A"), 0);
  ASSERT_EQ(Connect(u"Reader B"), 0);
  fakepcsc::ClearCalls();
  // The first call ends only Reader B's slot, and Reader A's handle stays.
  EXPECT_EQ(CardDisconnectByName(u"Reader B"), 0);
  EXPECT_EQ(CallTexts(), (Texts{"Disconnect(reset) = OK", "wait 200"}));
  EXPECT_NE(T().cards[0], 0);
  EXPECT_EQ(T().cards[1], 0);
  fakepcsc::ClearCalls();
  // With no handle left for that name, the whole session ends: the context is released, the
  // library is unbound and no context stays open.
  EXPECT_EQ(CardDisconnectByName(u"Reader B"), 0);
  EXPECT_EQ(CallTexts(), (Texts{"ReleaseContext = OK", "wait 200"}));
  EXPECT_FALSE(IsWinSCardBound());
  EXPECT_EQ(fakepcsc::OpenContexts(), 0u);
}

TEST_F(ReaderSessionTest, ReleaseEndsEverythingAndTheNextOperationStartsAfresh) {
  AddCard("Reader A");
  ASSERT_EQ(Connect(u"Reader A"), 0);
  fakepcsc::ClearCalls();
  // Release makes a single ReleaseContext call. It clears the context, its valid flag, the slot
  // handles, the send protocols and the names.
  EXPECT_EQ(ReleaseReaderSession(), 0);
  EXPECT_EQ(CallTexts(), (Texts{"ReleaseContext = OK"}));
  EXPECT_FALSE(IsWinSCardBound());
  EXPECT_EQ(T().context, 0);
  EXPECT_EQ(T().contextValid, 0);
  EXPECT_EQ(T().cards[0], 0);
  EXPECT_EQ(T().sendProtocols[0], nullptr);
  EXPECT_EQ(T().names[0][0], u'\0');
  fakepcsc::ClearCalls();
  // The next connect binds the library again and starts with a new EstablishContext.
  ASSERT_EQ(Connect(u"Reader A"), 0);
  EXPECT_TRUE(IsWinSCardBound());
  EXPECT_EQ(CallTexts().front(), "EstablishContext = OK");
}

TEST_F(ReaderSessionTest, AttributesAreCopiedAndTheVersionIsFormatted) {
  AddCard("Reader A");
  fakepcsc::SetAttribute("Reader A", kAttrVendorName, {'A', 'C', 'M', 'E', 0});
  fakepcsc::SetAttribute("Reader A", kAttrVendorIfdVersion, {0x03, 0x00, 0x02, 0x01});  // 1.2 build 3
  ASSERT_EQ(Connect(u"Reader A"), 0);
  struct Case {
    std::uint32_t attribute;
    int32_t expected;
    std::string text;
  };
  // The length preset of 77 shows it is overwritten. Attribute 0 returns the vendor name with its
  // trailing NUL, length 5, and attribute 1 returns the unsupported-feature code. Attribute 2
  // formats the bytes 03 00 02 01 as major 01, minor 02 and build 0003, giving "01.02.0003".
  for (const Case& c : {Case{0, 0, std::string("ACME\0", 5)}, Case{1, kScardUnsupportedFeature, ""},
                        Case{2, 0, "01.02.0003"}}) {
    SCOPED_TRACE(c.attribute);
    std::uint32_t length = 77;
    std::array<std::uint8_t, kAttributeBufferSize> buffer{};
    EXPECT_EQ(ReaderGetAttribute(0, c.attribute, length, buffer), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), c.text);
    }
  }
}

TEST(ClassifyReaderModelTest, MatchesPrefixesInTableOrderIgnoringCase) {
  struct Case {
    std::string name;
    int32_t expected;
  };
  // An empty name gives kReaderEmptyName, a name that matches no prefix gives 0, and letter case
  // is ignored. A longer prefix is listed before the shorter prefix it extends, so a name matching
  // both gets the longer prefix's result, 1 rather than 3. A name one letter short of a prefix
  // gets 0.
  for (const Case& c : std::vector<Case>{
           {"", kReaderEmptyName},
           {"todos ecode connectable ii", 1},
           {"Todos eCode Connectable II 01 00", 1},
           {"Todos eCode Connectable 12345", 3},
           {"Todos eCode Connectabl", 0},
           {"ACS ACR83U 00 00", 2},
           {"acs apg8201 PINpad", 1},
           {"CASTLES EZpad 0", 2},
           {"Virtual PCD 00 00", 0},
       }) {
    EXPECT_EQ(ClassifyReaderModel(c.name), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace varnok64
