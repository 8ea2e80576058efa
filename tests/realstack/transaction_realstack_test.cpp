// AccountTransferEx through pcscd, the vpcd driver and the virtual demo card:
// the scripted customer takes the card out and puts it back (through the
// card's control socket) while the confirmation dialog counts down, then
// presses OK. The dialog's timers run on a virtual clock; each act of the
// customer waits (in real time) until the reader has seen it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "card/control_client.h"
#include "control/host_site.h"
#include "control/varnok64_ctrl.h"
#include "reader/reader_codes.h"
#include "reader/reader_session.h"
#include "support/scripted_customer.h"

namespace varnok64 {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool CardControl(const std::string& command) {
  const auto reply = sim::SendControlCommand(Env("VARNOK64_CARD_CONTROL"), command);
  return reply && reply->ends_with("ok\n");
}

// Waits (real time, with a deadline) until the reader reports the card as
// present or absent, probing the way the dialog does.
bool WaitForCard(const WString& reader, bool present) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    ReaderSlot slot = 0;
    Bytes atr;
    int32_t rc = CardConnect(reader, slot, atr);
    if (present ? rc == 0 : (rc == kScardNoSmartcard || rc == kScardRemovedCard)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class AnyPage final : public HostSite {
 public:
  std::optional<WString> PageAddress() override { return u"https://bank.example/atm"; }
};

TEST(RealStackTransaction, TransferExWithCardOutAndBackIn) {
  ASSERT_FALSE(Env("PCSCLITE_CSOCK_NAME").empty()) << "run through ctest -L realstack";
  SetHostAllowListSource([](HostAllowListBuffer buffer) { std::fill(buffer.begin(), buffer.end(), 0); });
  ASSERT_TRUE(CardControl("reset"));
  ASSERT_TRUE(CardControl("insert"));
  const WString reader = Widen(Env("VARNOK64_TEST_READER"));
  ASSERT_TRUE(WaitForCard(reader, true));

  testing::VirtualClock clock;
  testing::ScriptedCustomer customer(clock);
  AnyPage page;
  CVarnok64Ctrl ctrl;
  ctrl.SetHostSite(&page);
  ctrl.SetCustomerUi(&customer);
  ctrl.SetClock(&clock);

  bool removalSeen = false, insertionSeen = false;
  customer.NextDialog()
      .Do(std::chrono::seconds(3), [&] { removalSeen = CardControl("remove") && WaitForCard(reader, false); })
      .Do(std::chrono::seconds(5),
          [&] { insertionSeen = CardControl("insert") && WaitForCard(reader, true); })
      .Press(std::chrono::seconds(12), kIdOk);

  const WString message =
      u"<Tag1>轉帳：確認交易資料</Tag1><Tag7>8120001234567890</Tag7><Tag11>0040000123456789</Tag11>"
      u"<Tag13>1234</Tag13>";
  int32_t rc = ctrl.AccountTransferEx(u"2521", u"FDID0001", u"CHK00001", u"00000000123400",
                                      u"0040000123456789", u"8120001234567890", reader, u"123456", message);
  EXPECT_TRUE(removalSeen);
  EXPECT_TRUE(insertionSeen);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(customer.DialogResults(), std::vector<int>{1});
  EXPECT_TRUE(customer.Messages().empty());
  EXPECT_EQ(ctrl.GetRespSNUM()->size(), 8u);
  EXPECT_EQ(ctrl.GetRespTAC()->size(), 16u);
  EXPECT_EQ(*ctrl.GetTransactionAccount(), u"8120001234567890");
  EXPECT_EQ(*ctrl.GetTransactionIssuer(), u"812");
  SetHostAllowListSource({});
}

}  // namespace
}  // namespace varnok64
