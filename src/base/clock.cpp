/*
 * Provides the real Clock: Now reads the system clock, Sleep blocks the calling thread, and
 * Instance returns one process-wide object made on first use.
 */
#include "base/clock.h"

#include <thread>

namespace varnok64 {

std::chrono::system_clock::time_point SystemClock::Now() { return std::chrono::system_clock::now(); }

void SystemClock::Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

SystemClock& SystemClock::Instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace varnok64
