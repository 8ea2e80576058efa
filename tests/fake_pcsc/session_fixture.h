#pragma once
// A GoogleTest fixture for code that runs over the reader session and the fake
// PC/SC library: every test starts with no readers, no session and an empty
// call log, and the session's fixed waits run on a virtual clock that writes
// "wait <ms>" into the fake's call log, so one list shows calls and waits in
// their order.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "fake_pcsc.h"
#include "reader/reader_session.h"

namespace fakepcsc {

class NotingClock : public varnok64::Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return now; }
  void Sleep(std::chrono::milliseconds duration) override {
    now += duration;
    Note("wait " + std::to_string(duration.count()));
  }
  std::chrono::system_clock::time_point now{};
};

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    varnok64::SetReaderClock(&clock_);
    varnok64::ReleaseReaderSession();
    Reset();
  }
  void TearDown() override {
    varnok64::ReleaseReaderSession();
    varnok64::SetReaderClock(nullptr);
    Reset();
  }

  // A reader with a card that answers every command with `response`.
  std::shared_ptr<ScriptedCard> AddCard(const std::string& reader, unsigned long protocol = 2,
                                        std::vector<std::uint8_t> response = {0x90, 0x00}) {
    AddReader(reader);
    auto card =
        std::make_shared<ScriptedCard>(std::vector<std::uint8_t>{0x3B, 0x8A, 0x01, 0xFE}, protocol,
                                       [response](const std::vector<std::uint8_t>&) { return response; });
    InsertCard(reader, card);
    return card;
  }

  NotingClock clock_;
};

}  // namespace fakepcsc
