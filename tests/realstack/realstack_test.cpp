// The reader session and the control against pcscd, the vpcd driver and the
// virtual demo card (sim/profiles/demo.card). The card is driven through its
// control socket; reader states are polled with a deadline.

#include <PCSC/winscard.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "card/control_client.h"
#include "control/host_site.h"
#include "control/varnok64_ctrl.h"
#include "reader/reader_session.h"

namespace varnok64 {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void CardControl(const std::string& command) {
  const auto reply = sim::SendControlCommand(Env("VARNOK64_CARD_CONTROL"), command);
  ASSERT_TRUE(reply) << "card control socket not reachable";
  ASSERT_TRUE(reply->ends_with("ok\n")) << command << ": " << *reply;
}

// Polls until pred() holds; the reader notices a card in 350-500 ms.
template <typename Pred>
bool Eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

// Waits until pcscd itself reports the reader with or without a card, without
// connecting: a connection made while the daemon has not yet noticed a newly
// inserted virtual card leaves it blind to the card's next removal.
bool ReaderReports(const std::string& reader, bool present) {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return false;
  SCARD_READERSTATE state{};
  state.szReader = reader.c_str();
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  bool reached = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reached && std::chrono::steady_clock::now() < deadline) {
    if (SCardGetStatusChange(context, 500, &state, 1) == SCARD_S_SUCCESS) {
      reached = ((state.dwEventState & SCARD_STATE_PRESENT) != 0) == present;
      state.dwCurrentState = state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
    }
  }
  SCardReleaseContext(context);
  return reached;
}

class AnyPage final : public HostSite {
 public:
  std::optional<WString> PageAddress() override { return u"https://bank.example/atm"; }
};

class RealStack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Env("PCSCLITE_CSOCK_NAME").empty()) << "run through ctest -L realstack";
    SetHostAllowListSource([](HostAllowListBuffer buffer) { std::fill(buffer.begin(), buffer.end(), 0); });
    ctrl_.SetHostSite(&page_);
    CardControl("reset");
    CardControl("insert");
    reader_ = Widen(Env("VARNOK64_TEST_READER"));
    ASSERT_TRUE(Eventually([&] { return ctrl_.ListReaders() == 0 && ctrl_.ConnectCard(reader_) == 0; }));
  }
  void TearDown() override {
    ctrl_.DisconnectReader();
    SetHostAllowListSource({});
  }

  AnyPage page_;
  CVarnok64Ctrl ctrl_;
  WString reader_;
};

TEST_F(RealStack, ListsTheReaderAndReadsAtrAndAttributes) {
  std::set<WString> names;
  for (int32_t i = 0; i < 4; ++i) {
    if (auto name = ctrl_.GetReaderName(i)) names.insert(*name);
  }
  EXPECT_TRUE(names.count(reader_)) << "reader missing from the list";
  EXPECT_EQ(ctrl_.GetCardStatus(), Bstr(u"3B888001564152"
                                        u"4E4F4B363404"));
  // vpcd has no vendor attributes: the read fails and the method gives null.
  EXPECT_EQ(ctrl_.GetReaderStatus(0), std::nullopt);
}

TEST_F(RealStack, TransmitsThroughTheReaderSession) {
  const ReaderSlot slot = 0;
  std::array<std::uint8_t, kTransmitResponseSize> response{};
  const std::uint8_t aid[] = {0xA0, 0x00, 0x00, 0x01, 0x72, 0x95, 0x00, 0x01};
  std::uint8_t le = 0;
  ASSERT_EQ(CardTransmit(slot, 0x00, 0xA4, 0x04, 0x00, 8, &le, aid, response), 0);
  EXPECT_EQ(le, 12);
  le = 0x10;
  ASSERT_EQ(CardTransmit(slot, 0x00, 0xB0, 0x00, 0x00, 0, &le, nullptr, response), 0);
  EXPECT_EQ(response[4], 0x91);
  EXPECT_EQ(response[11], 0xEF);
  // A wrong Le: the card answers 6C0A and the command goes out again.
  const std::uint8_t ef1001[] = {0x10, 0x01};
  ASSERT_EQ(CardTransmit(slot, 0x00, 0xA4, 0x02, 0x00, 2, nullptr, ef1001, response), 0);
  le = 0x08;
  ASSERT_EQ(CardTransmit(slot, 0x00, 0xB2, 0x01, 0x04, 0, &le, nullptr, response), 0);
  EXPECT_EQ(le, 10);
  EXPECT_EQ(std::string(response.begin() + 2, response.begin() + 10), "8120001A");
  // All records at once with the extended Le.
  std::array<std::uint8_t, kReadAllRecordsSize> all{};
  std::uint32_t length = 0;
  ASSERT_EQ(CardReadAllRecords(slot, &length, all), 0);
  EXPECT_EQ(length, 186u);
}

TEST_F(RealStack, ReadsTheDemoCardsData) {
  EXPECT_EQ(ctrl_.GetIssuerBank(), Bstr(u"8120001A"));
  EXPECT_EQ(ctrl_.ReadCardSN(), Bstr(u"9123456789ABCDEF"));
  const auto remark = ctrl_.GetICCRemark();
  ASSERT_TRUE(remark);
  EXPECT_EQ(remark->size(), 60u);
  EXPECT_EQ(remark->substr(0, 8), u"20260501");
  ASSERT_EQ(ctrl_.ListEF1001Accounts(), 0);
  EXPECT_EQ(ctrl_.GetEF1001TotalAccounts(), 3);
  std::set<WString> accounts;
  for (int32_t i = 0; i <= 8; ++i) {
    if (auto a = ctrl_.GetEF1001Account(i); a && !a->empty()) accounts.insert(*a);
  }
  EXPECT_EQ(accounts, (std::set<WString>{u"8120001234567890", u"8120009876543210", u"8120005555000011"}));
}

TEST_F(RealStack, NoticesRemovalAndRecoversAfterReinsertion) {
  EXPECT_EQ(ctrl_.CheckCardInsert(), 0);
  CardControl("remove");
  EXPECT_TRUE(Eventually([&] { return ctrl_.CheckCardInsert() == 1; }));
  CardControl("insert");
  ASSERT_TRUE(ReaderReports(Env("VARNOK64_TEST_READER"), true));
  // The probe alone sees the card back, although the old handle is still held.
  EXPECT_TRUE(Eventually([&] { return ctrl_.CheckCardInsert() == 0; }));
  EXPECT_EQ(ctrl_.ConnectCard(reader_), 0);
  EXPECT_EQ(ctrl_.CheckCardInsert(), 0);
  EXPECT_EQ(ctrl_.ReadCardSN(), Bstr(u"9123456789ABCDEF"));
}

}  // namespace
}  // namespace varnok64
