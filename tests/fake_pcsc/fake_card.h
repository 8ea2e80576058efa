#pragma once
// A card that can be put into a reader of the fake PC/SC library. The virtual
// financial card implements this to run in-process.

#include <cstdint>
#include <vector>

namespace fakepcsc {

class FakeCard {
 public:
  virtual ~FakeCard() = default;
  virtual std::vector<std::uint8_t> Atr() const = 0;
  // 1 for T=0, 2 for T=1 (SCARD_PROTOCOL_T0 / SCARD_PROTOCOL_T1).
  virtual unsigned long Protocol() const = 0;
  // One command APDU in, response data and status word out.
  virtual std::vector<std::uint8_t> Transmit(const std::vector<std::uint8_t>& apdu) = 0;
  // Power-on or warm reset (connect, reconnect with reset, disconnect with reset).
  virtual void Reset() {}
};

}  // namespace fakepcsc
