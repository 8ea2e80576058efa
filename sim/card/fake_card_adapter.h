#pragma once
// The virtual card (and, when asked, the keypad reader in front of it) as a
// card of the fake PC/SC library, for in-process unit tests:
//
//   auto card = std::make_shared<varnok64::sim::SimulatedCard>(profile, /*keypad=*/false);
//   fake.InsertCard("Reader", card);   // whatever the fake library's call is
//   card->Card().InjectStatus(0x6610, 0xE2);

#include <memory>

#include "fake_card.h"
#include "virtual_card.h"

namespace varnok64::sim {

class SimulatedCard final : public fakepcsc::FakeCard {
 public:
  SimulatedCard(CardProfile profile, bool keypadReader);

  std::vector<std::uint8_t> Atr() const override { return front_->Atr(); }
  unsigned long Protocol() const override { return front_->Protocol(); }
  std::vector<std::uint8_t> Transmit(const std::vector<std::uint8_t>& apdu) override {
    return front_->Transmit(apdu);
  }
  void Reset() override { front_->Reset(); }

  FinancialCard& Card() { return *card_; }
  // Null when the card sits in a reader without keypad.
  KeypadReader* Keypad() { return keypad_.get(); }

 private:
  std::unique_ptr<FinancialCard> card_;
  std::unique_ptr<KeypadReader> keypad_;
  VirtualCard* front_;
};

}  // namespace varnok64::sim
