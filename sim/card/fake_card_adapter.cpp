/*
 * Wraps a FinancialCard, optionally behind a KeypadReader, and forwards every card call to the
 * outermost one.
 */
#include "fake_card_adapter.h"

namespace varnok64::sim {

SimulatedCard::SimulatedCard(CardProfile profile, bool keypadReader)
    : card_(std::make_unique<FinancialCard>(std::move(profile))),
      keypad_(keypadReader ? std::make_unique<KeypadReader>(*card_) : nullptr),
      front_(keypad_ ? static_cast<VirtualCard*>(keypad_.get()) : card_.get()) {}

}  // namespace varnok64::sim
