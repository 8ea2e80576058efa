#pragma once
// Time of day and waits come from here, so that tests can run fixed waits and
// countdowns on a virtual clock.

#include <chrono>

namespace varnok64 {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time (time stamps of transactions, settings).
  virtual std::chrono::system_clock::time_point Now() = 0;
  // A fixed wait of the reader session and similar.
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The real clock: system time and real sleeps.
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override;
  void Sleep(std::chrono::milliseconds duration) override;
  static SystemClock& Instance();
};

}  // namespace varnok64
