// The reader methods of the control through the fake PC/SC library: reader
// listing and names, card connection with its host check, card probing,
// reader attributes and the disconnects.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "control/dispatch.h"
#include "control_test_support.h"
#include "reader/reader_codes.h"
#include "session_fixture.h"

namespace varnok64 {
namespace {

using Texts = std::vector<std::string>;

class ReaderMethodsTest : public fakepcsc::SessionFixture {
 protected:
  ReaderMethodsTest() : allow_({}), site_(WString(u"https://bank.example/atm")) { ctrl_.SetHostSite(&site_); }

  test::ScopedAllowList allow_;
  test::FixedHostSite site_;
  CVarnok64Ctrl ctrl_;
};

TEST_F(ReaderMethodsTest, ReaderCountAndNamesFollowTheListing) {
  // Before any listing.
  EXPECT_EQ(ctrl_.GetReaderNumber(), -1);
  EXPECT_EQ(ctrl_.m_nReaderCount, -1);
  EXPECT_EQ(ctrl_.GetReaderName(0), std::nullopt);

  fakepcsc::AddReader("Reader A");
  fakepcsc::AddReader("Reader B");
  EXPECT_EQ(ctrl_.ListReaders(), 0);
  EXPECT_EQ(ctrl_.GetReaderNumber(), 2);
  EXPECT_EQ(ctrl_.GetReaderName(0), Bstr(u"Reader A"));
  EXPECT_EQ(ctrl_.GetReaderName(1), Bstr(u"Reader B"));
  EXPECT_EQ(ctrl_.m_strReaderName, u"Reader B");
  for (int32_t offset : {-1, 2, 16}) EXPECT_EQ(ctrl_.GetReaderName(offset), std::nullopt) << offset;

  // The readers went away: the listing finds none, and no old name survives.
  fakepcsc::RemoveReader("Reader A");
  fakepcsc::RemoveReader("Reader B");
  EXPECT_EQ(ctrl_.ListReaders(), 0);
  EXPECT_EQ(ctrl_.GetReaderNumber(), -1);
  EXPECT_EQ(ctrl_.GetReaderName(0), std::nullopt);
}

TEST_F(ReaderMethodsTest, WithoutThePcscLibraryListingAndConnectingGiveMinusOne) {
  const char* current = std::getenv(kPcscLibraryVariable);
  ASSERT_NE(current, nullptr);
  const std::string saved = current;
  setenv(kPcscLibraryVariable, "/nonexistent/libpcsclite.so.1", 1);
  AddCard("Reader A");
  EXPECT_EQ(ctrl_.ListReaders(), -1);
  EXPECT_EQ(ctrl_.GetReaderNumber(), -1);
  EXPECT_EQ(ctrl_.ConnectCard(WString(u"Reader A")), -1);
  EXPECT_EQ(ctrl_.CheckCardInsert(), -1);
  EXPECT_EQ(ctrl_.GetReaderStatus(0), std::nullopt);
  setenv(kPcscLibraryVariable, saved.c_str(), 1);
  // Once it is there, the next call binds it.
  EXPECT_EQ(ctrl_.ListReaders(), 0);
  EXPECT_EQ(ctrl_.GetReaderNumber(), 1);
}

TEST_F(ReaderMethodsTest, ConnectCardEmptiesResultsBeforeItsChecks) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> allow;  // nullopt: the empty list
    Bstr name;
    int32_t expected;
  };
  AddCard("Reader A");
  for (const Case& c : std::vector<Case>{
           {"null name", std::nullopt, std::nullopt, 4099},
           {"page not allowed", std::vector<std::string>{"https://other.example"}, WString(u"Reader A"),
            4355},
           {"name too short", std::nullopt, WString(u"Rdr A"), 8194},
           {"unknown reader", std::nullopt, WString(u"Reader B"), kScardUnknownReader},
       }) {
    for (bool reconnect : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (reconnect ? " (ReConnectCard)" : " (ConnectCard)"));
      test::ScopedAllowList allow(c.allow.value_or(std::vector<std::string>{}));
      ctrl_.m_nReaderCount = -1;
      ctrl_.m_strRespData = u"left over";
      ctrl_.m_strCardStatus = u"3B00";
      ctrl_.m_strEF1001Accounts[3] = u"12345";
      ctrl_.m_strTransactionIssuer = u"kept";
      ctrl_.m_hCard = 5;
      EXPECT_EQ(reconnect ? ctrl_.ReConnectCard(c.name, 1) : ctrl_.ConnectCard(c.name), c.expected);
      EXPECT_EQ(ctrl_.m_strRespData, u"");
      EXPECT_EQ(ctrl_.m_strCardStatus, u"");
      EXPECT_EQ(ctrl_.m_strEF1001Accounts[3], u"");
      EXPECT_EQ(ctrl_.m_strTransactionIssuer, u"kept");
      EXPECT_EQ(ctrl_.m_hCard, 0u);
      // ConnectCard raises the count; ReConnectCard leaves it alone.
      EXPECT_EQ(ctrl_.m_nReaderCount, reconnect ? -1 : 1);
      EXPECT_EQ(ctrl_.GetCardStatus(), std::nullopt);
    }
  }
}

TEST_F(ReaderMethodsTest, ConnectCardGivesTheSlotAndTheAtrText) {
  AddCard("Reader A");
  AddCard("Reader B");
  ASSERT_EQ(ctrl_.ConnectCard(WString(u"Reader B")), 0);
  EXPECT_EQ(ctrl_.m_hCard, 1u);
  EXPECT_EQ(ctrl_.GetCardStatus(), Bstr(u"3B8A01FE"));
  // Another process holds Reader A: the slot is still reported.
  fakepcsc::HoldExclusive("Reader A");
  EXPECT_EQ(ctrl_.ConnectCard(WString(u"Reader A")), kScardSharingViolation);
  EXPECT_EQ(ctrl_.m_hCard, 0u);
  EXPECT_EQ(ctrl_.GetCardStatus(), std::nullopt);
}

TEST_F(ReaderMethodsTest, ReConnectCardIgnoresItsResetFlag) {
  AddCard("Reader A");
  std::vector<Texts> runs;
  for (int32_t flag : {0, 1}) {
    ASSERT_EQ(ctrl_.ConnectCard(WString(u"Reader A")), 0);
    ctrl_.DisconnectCard();
    fakepcsc::ClearCalls();
    EXPECT_EQ(ctrl_.ReConnectCard(WString(u"Reader A"), flag), 0);
    EXPECT_EQ(ctrl_.GetCardStatus(), Bstr(u"3B8A01FE"));
    runs.push_back(fakepcsc::CallTexts());
    ctrl_.DisconnectCard();
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(ReaderMethodsTest, CheckCardInsertTellsPresentAbsentAndFailure) {
  EXPECT_EQ(ctrl_.CheckCardInsert(), -1);  // no context yet
  AddCard("Reader A");
  ASSERT_EQ(ctrl_.ConnectCard(WString(u"Reader A")), 0);
  EXPECT_EQ(ctrl_.CheckCardInsert(), 0);
  fakepcsc::RemoveCard("Reader A");
  EXPECT_EQ(ctrl_.CheckCardInsert(), 1);  // pulled while held: removed card
  EXPECT_EQ(ctrl_.CheckCardInsert(), 1);
  // Put back while the old exclusive handle is still held: seen again.
  fakepcsc::InsertCard("Reader A", std::make_shared<fakepcsc::ScriptedCard>(
                                       std::vector<std::uint8_t>{0x3B, 0x8A, 0x01, 0xFE}, 2, nullptr));
  EXPECT_EQ(ctrl_.CheckCardInsert(), 0);
  EXPECT_EQ(ctrl_.CheckCardInsert(), 0);
  fakepcsc::RemoveCard("Reader A");
  ctrl_.DisconnectCard();
  EXPECT_EQ(ctrl_.CheckCardInsert(), 1);  // empty reader: no smart card
  fakepcsc::FailNext("SCardConnect", 0x80100017);
  EXPECT_EQ(ctrl_.CheckCardInsert(), -1);
}

TEST_F(ReaderMethodsTest, GetReaderStatusServesThreeAttributes) {
  AddCard("Reader A");
  fakepcsc::SetAttribute("Reader A", kAttrVendorName, {'A', 'C', 'M', 'E', 0, 'x'});
  fakepcsc::SetAttribute("Reader A", kAttrVendorIfdVersion, {0x03, 0x00, 0x02, 0x01});
  EXPECT_EQ(ctrl_.GetReaderStatus(0), std::nullopt);  // no context
  EXPECT_EQ(ctrl_.m_nLastError, -2);
  ASSERT_EQ(ctrl_.ConnectCard(WString(u"Reader A")), 0);
  struct Case {
    int32_t id;
    Bstr text;
    int32_t lastError;
  };
  for (const Case& c : std::vector<Case>{
           {0, WString(u"ACME"), 0},
           {2, WString(u"01.02.0003"), 0},
           {1, std::nullopt, -2},  // unsupported by the reader
           {3, std::nullopt, -1},
           {-1, std::nullopt, -1},
       }) {
    SCOPED_TRACE(c.id);
    ctrl_.m_nLastError = 0;
    EXPECT_EQ(ctrl_.GetReaderStatus(c.id), c.text);
    EXPECT_EQ(ctrl_.m_nLastError, c.lastError);
  }
}

TEST_F(ReaderMethodsTest, DisconnectsReturnZeroAndDisconnectReaderUnloadsTheLibrary) {
  EXPECT_EQ(ctrl_.DisconnectCard(), 0);
  EXPECT_EQ(ctrl_.DisconnectReader(), 0);
  AddCard("Reader A");
  ASSERT_EQ(ctrl_.ConnectCard(WString(u"Reader A")), 0);
  ctrl_.m_strRespSNUM = u"0001";
  EXPECT_EQ(ctrl_.DisconnectCard(), 0);
  EXPECT_EQ(ctrl_.m_strRespSNUM, u"");
  EXPECT_EQ(fakepcsc::OpenHandles("Reader A"), 0u);
  ASSERT_EQ(ctrl_.ConnectCard(WString(u"Reader A")), 0);
  fakepcsc::ClearCalls();
  EXPECT_EQ(ctrl_.DisconnectReader(), 0);
  EXPECT_EQ(fakepcsc::CallTexts(), (Texts{"Disconnect(reset) = OK", "wait 200", "ReleaseContext = OK"}));
  EXPECT_FALSE(IsWinSCardBound());
  EXPECT_EQ(ctrl_.ListReaders(), 0);
  EXPECT_TRUE(IsWinSCardBound());
}

TEST_F(ReaderMethodsTest, ConnectReaderIsTheHostCheckAlone) {
  EXPECT_EQ(ctrl_.ConnectReader(), 0);  // empty allow list: any page
  test::ScopedAllowList allow({"https://bank.example"});
  EXPECT_EQ(ctrl_.ConnectReader(), 0);
  site_.Set(WString(u"https://bank.example.evil.net/"));
  EXPECT_EQ(ctrl_.ConnectReader(), 4355);
  site_.Set(std::nullopt);
  EXPECT_EQ(ctrl_.ConnectReader(), 4354);
  EXPECT_TRUE(fakepcsc::Calls().empty());
}

TEST_F(ReaderMethodsTest, MethodsAreReachableByDispatchIdentifier) {
  fakepcsc::AddReader("Reader A");
  const std::vector<Value> none;
  EXPECT_EQ(Invoke(ctrl_, 18, none).value, Value(0));  // ListReaders
  EXPECT_EQ(Invoke(ctrl_, 19, none).value, Value(1));  // GetReaderNumber
  const std::vector<Value> offset = {Value(0)};
  EXPECT_EQ(Invoke(ctrl_, 20, offset).value, Value(WString(u"Reader A")));
  const std::vector<Value> nullName = {Value(NullString{})};
  EXPECT_EQ(Invoke(ctrl_, 22, nullName).value, Value(4099));
  for (int32_t dispid = 17; dispid <= 27; ++dispid) EXPECT_TRUE(HasHandler(dispid)) << dispid;
}

}  // namespace
}  // namespace varnok64
