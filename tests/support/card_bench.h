#pragma once
// A reader of the fake PC/SC library with the virtual financial card in it, a
// virtual clock for every wait, and a scripted customer: the bench of the
// card-operation tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card/virtual_card.h"
#include "card/fake_card_adapter.h"
#include "fake_pcsc.h"
#include "reader/reader_session.h"
#include "support/scripted_customer.h"

namespace varnok64::testing {

inline constexpr char kBenchReader[] = "Virtual PCD 00 00";
inline constexpr char16_t kBenchReaderW[] = u"Virtual PCD 00 00";

inline sim::CardProfile DemoProfile() {
  auto loaded = sim::LoadProfile(std::string(VARNOK64_SIM_PROFILES) + "/demo.card");
  EXPECT_TRUE(loaded.profile) << loaded.error;
  return *loaded.profile;
}

// Upper-case hex, no spaces.
inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

inline std::string HexOf(std::string_view text) {
  return Hex(std::vector<std::uint8_t>(text.begin(), text.end()));
}

class CardBench {
 public:
  explicit CardBench(const sim::CardProfile& profile = DemoProfile(), bool keypad = false,
                     const char* reader = kBenchReader)
      : reader_(reader), customer(clock) {
    ReleaseReaderSession();
    fakepcsc::Reset();
    fakepcsc::AddReader(reader_);
    card = std::make_shared<sim::SimulatedCard>(profile, keypad);
    fakepcsc::InsertCard(reader_, card);
    SetReaderClock(&clock);
  }
  ~CardBench() {
    ReleaseReaderSession();
    SetReaderClock(nullptr);
    fakepcsc::Reset();
  }
  CardBench(const CardBench&) = delete;
  CardBench& operator=(const CardBench&) = delete;

  // Connects the card as ConnectCard does; the slot.
  ReaderSlot Connect() {
    ReaderSlot slot = 0;
    std::string atr;
    EXPECT_EQ(ConnectReaderCard(Widen(reader_), slot, atr), 0);
    fakepcsc::ClearCalls();
    return slot;
  }

  void Pull() { fakepcsc::RemoveCard(reader_); }
  void Push() { fakepcsc::InsertCard(reader_, card); }
  // The customer takes the card out at `out` and puts it back at `in` (ms
  // into the next dialog).
  DialogScript& OutAndIn(DialogScript& script, milliseconds out, milliseconds in) {
    return script.Do(out, [this] { Pull(); }).Do(in, [this] { Push(); });
  }

  // The APDUs the card received since the last ClearCalls, as hex.
  static std::vector<std::string> Apdus() {
    std::vector<std::string> out;
    for (const auto& apdu : fakepcsc::SentApdus()) out.push_back(Hex(apdu));
    return out;
  }
  // Live handles on the reader (0 once a by-name flow has closed).
  std::size_t OpenHandles() const { return fakepcsc::OpenHandles(reader_); }

  sim::FinancialCard& Financial() { return card->Card(); }

  std::string reader_;
  VirtualClock clock;
  ScriptedCustomer customer;
  std::shared_ptr<sim::SimulatedCard> card;
};

// The APDUs of the commands every flow shares.
inline const std::string kSelectApp = "00A4040008A00000017295000100";
inline const std::string kSelect1001 = "00A40200021001";
inline const std::string kSelect00C2 =
    "00A4020002"
    "00C2";
inline const std::string kReadAll = "00B20105000000";

}  // namespace varnok64::testing
