// The card-data reads against the virtual financial card, on T=1 and T=0.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/clock.h"
#include "card/card_commands.h"
#include "card/fake_card_adapter.h"
#include "card/profile.h"
#include "control/varnok64_ctrl.h"
#include "fake_pcsc/fake_pcsc.h"

namespace varnok64 {
namespace {

// The name under which the fake PC/SC layer registers the reader and the control connects to it.
const std::string kReader = "Virtual Reader 00";

// Reports a fixed time and never sleeps, so reader waits in these tests take no real time.
class NoWaitClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return {}; }
  void Sleep(std::chrono::milliseconds) override {}
};

// Gives the hex text of a byte buffer, used to compare against what the control returns.
std::string HexOf(const Bytes& bytes) { return sim::ToHex(bytes.data(), bytes.size()); }

struct ProfileCase {
  const char* file;
  // EF 1002 entries listed: the profile's entries whose second character is a
  // digit ("ABCD..." is not taken).
  int32_t ef1002Listed;
};
// Names each parameterised run by its profile file.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.file; }

class VirtualCardData : public ::testing::TestWithParam<ProfileCase> {
 protected:
  // Resets the fake layer and installs the clock before loading the profile from the
  // VARNOK64_SIM_PROFILES directory. It then adds the reader, inserts a simulated card for the
  // profile and connects. The returned ATR must match the profile's.
  void SetUp() override {
    fakepcsc::Reset();
    SetReaderClock(&clock_);
    auto loaded = sim::LoadProfile(std::string(VARNOK64_SIM_PROFILES) + "/" + GetParam().file);
    ASSERT_TRUE(loaded.profile) << loaded.error;
    profile_ = *loaded.profile;
    fakepcsc::AddReader(kReader);
    fakepcsc::InsertCard(kReader, std::make_shared<sim::SimulatedCard>(profile_, false));
    std::string atrHex;
    ASSERT_EQ(ConnectReaderCard(Widen(kReader), slot_, atrHex), 0);
    EXPECT_EQ(atrHex, HexOf(profile_.atr));
  }
  // Undoes SetUp in reverse order. The session is released before the clock and the fake layer go
  // away.
  void TearDown() override {
    ReleaseReaderSession();
    SetReaderClock(nullptr);
    fakepcsc::Reset();
  }

  NoWaitClock clock_;
  sim::CardProfile profile_;
  ReaderSlot slot_ = 0;
};

TEST_P(VirtualCardData, MethodsGiveTheProfile) {
  // The expected remark is the profile's remark padded with zero bytes to 30.
  Bytes remark = profile_.remark;
  remark.resize(30, 0);  // record 2 holds 30 bytes after its two leading ones
  const std::string serial(HexOf(Bytes(profile_.serial.begin(), profile_.serial.end())));

  CVarnok64Ctrl ctrl;
  // The control works on the slot connected in SetUp.
  ctrl.m_hCard = slot_;
  EXPECT_EQ(ctrl.GetIssuerBank(), Bstr{Widen(profile_.issuer)});
  EXPECT_EQ(ctrl.GetICCRemark(), Bstr{Widen(HexOf(remark))});
  EXPECT_EQ(ctrl.ReadCardSN(), Bstr{Widen(serial)});

  EXPECT_EQ(ctrl.ListEF1001Accounts(), 0);
  ASSERT_EQ(ctrl.GetEF1001TotalAccounts(), static_cast<int32_t>(profile_.accounts.size()));
  for (std::size_t i = 0; i < profile_.accounts.size(); ++i) {
    EXPECT_EQ(ctrl.GetEF1001Account(static_cast<int32_t>(i)), Bstr{Widen(profile_.accounts[i])}) << i;
  }
  // One past the last account gives nullopt.
  EXPECT_EQ(ctrl.GetEF1001Account(static_cast<int32_t>(profile_.accounts.size())), std::nullopt);

  EXPECT_EQ(ctrl.ListEF1002Accounts(), 0);
  const int32_t listed = GetParam().ef1002Listed;
  // A profile that lists no EF 1002 entries reports a total of -1, not 0.
  EXPECT_EQ(ctrl.GetEF1002TotalAccounts(), listed == 0 ? -1 : listed);
  for (std::size_t i = 0; i < static_cast<std::size_t>(listed); ++i) {
    EXPECT_EQ(ctrl.GetEF1002Account(static_cast<int32_t>(i)), Bstr{Widen(profile_.entries[i])}) << i;
  }

  // The read that follows a transaction, on the selected application.
  ASSERT_EQ(SelectFinancialApp(slot_), 0);
  WString issuer, remarkText, account;
  EXPECT_EQ(ReadTransactionCardData(slot_, issuer, remarkText, account), 0);
  // After a transaction, only the first three characters of the issuer are returned.
  EXPECT_EQ(issuer, Widen(profile_.issuer.substr(0, 3)));
  EXPECT_EQ(remarkText, Widen(HexOf(remark)));
  EXPECT_EQ(account, Widen(profile_.accounts.at(0)));
}

// Only demo.card lists EF 1002 entries (2 of them); the other two profiles list none.
INSTANTIATE_TEST_SUITE_P(Profiles, VirtualCardData,
                         ::testing::Values(ProfileCase{"demo.card", 2}, ProfileCase{"t0.card", 0},
                                           ProfileCase{"five-accounts.card", 0}));

}  // namespace
}  // namespace varnok64
