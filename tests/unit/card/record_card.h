#pragma once
// A small card for the card-layer tests: EF files made of raw records, READ
// BINARY data, status words forced per command, and a log of every command
// APDU it received. T=0 answers wrong Le with 6Cxx and case-4 commands with
// 61xx and GET RESPONSE, as such cards do; T=1 answers at once.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "fake_pcsc/fake_card.h"

namespace varnok64::test {

using ByteVec = std::vector<std::uint8_t>;

class RecordCard : public fakepcsc::FakeCard {
 public:
  explicit RecordCard(unsigned long protocol) : protocol_(protocol) {}

  std::vector<std::uint8_t> Atr() const override {
    return {0x3B, 0x88, 0x80, 0x01, 0x00, 0x73, 0xC8, 0x40, 0x13, 0x00, 0x90, 0x00};
  }
  unsigned long Protocol() const override { return protocol_; }
  void Reset() override {
    appSelected_ = false;
    currentFile_.reset();
    pending_.clear();
  }

  // Records of a file, record 1 first.
  std::map<std::uint16_t, std::vector<ByteVec>> files;
  ByteVec binary;  // READ BINARY answer of the application
  // Forced answer for INS (and P1, when given), taking precedence over the files.
  struct Rule {
    std::uint8_t ins;
    std::optional<std::uint8_t> p1;
    std::uint16_t sw;
  };
  std::vector<Rule> rules;
  // Every command APDU received, in order.
  std::vector<ByteVec> log;

  std::vector<std::uint8_t> Transmit(const std::vector<std::uint8_t>& apdu) override {
    log.push_back(apdu);
    if (apdu.size() < 4) return Sw(0x6700);
    const std::uint8_t ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
    for (const Rule& r : rules) {
      if (r.ins == ins && (!r.p1 || *r.p1 == p1)) return Sw(r.sw);
    }
    switch (ins) {
      case 0xA4:
        return Select(apdu, p1);
      case 0xB2:
        if (p2 == 0x05) return ReadAll(apdu);
        if (p2 == 0x04) return ReadRecord(apdu, p1);
        return Sw(0x6A86);
      case 0xB0:
        if (!appSelected_) return Sw(0x6985);
        return Answer(binary, apdu, 4);
      case 0xC0: {
        if (pending_.empty()) return Sw(0x6F00);
        ByteVec data = pending_;
        pending_.clear();
        if (apdu.size() >= 5 && apdu[4] != 0 && apdu[4] < data.size()) data.resize(apdu[4]);
        return WithSw(data, 0x9000);
      }
      default:
        return Sw(0x6D00);
    }
  }

 private:
  static ByteVec Sw(std::uint16_t sw) {
    return {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)};
  }
  static ByteVec WithSw(ByteVec data, std::uint16_t sw) {
    data.push_back(static_cast<std::uint8_t>(sw >> 8));
    data.push_back(static_cast<std::uint8_t>(sw));
    return data;
  }

  // A case-2 command (header + optional Le at offset 4).
  ByteVec Answer(const ByteVec& data, const ByteVec& apdu, std::size_t leAt) {
    const bool hasLe = apdu.size() > leAt;
    const std::size_t le = hasLe ? (apdu[leAt] == 0 ? 256 : apdu[leAt]) : 0;
    if (protocol_ == 1) {
      // T=0: P3 is the exact length expected.
      if (!hasLe || le != data.size()) return Sw(static_cast<std::uint16_t>(0x6C00 | (data.size() & 0xFF)));
      return WithSw(data, 0x9000);
    }
    ByteVec out = data;
    if (hasLe && le < out.size()) out.resize(le);
    return WithSw(out, 0x9000);
  }

  ByteVec Select(const ByteVec& apdu, std::uint8_t p1) {
    if (apdu.size() < 5 || apdu.size() < 5u + apdu[4]) return Sw(0x6700);
    ByteVec id(apdu.begin() + 5, apdu.begin() + 5 + apdu[4]);
    if (p1 == 0x04) {
      const ByteVec aid = {0xA0, 0x00, 0x00, 0x01, 0x72, 0x95, 0x00, 0x01};
      if (id != aid) return Sw(0x6A82);
      appSelected_ = true;
      currentFile_.reset();
      ByteVec fci = {0x6F, 0x0A, 0x84, 0x08};
      fci.insert(fci.end(), aid.begin(), aid.end());
      if (protocol_ == 1) {
        pending_ = fci;
        return Sw(static_cast<std::uint16_t>(0x6100 | fci.size()));
      }
      return WithSw(fci, 0x9000);
    }
    if (p1 == 0x02 && id.size() == 2) {
      if (!appSelected_) return Sw(0x6985);
      const std::uint16_t fid = static_cast<std::uint16_t>(id[0] << 8 | id[1]);
      if (!files.contains(fid)) return Sw(0x6A82);
      currentFile_ = fid;
      return Sw(0x9000);
    }
    return Sw(0x6A86);
  }

  ByteVec ReadRecord(const ByteVec& apdu, std::uint8_t record) {
    if (!currentFile_) return Sw(0x6986);
    const auto& records = files[*currentFile_];
    if (record == 0 || record > records.size()) return Sw(0x6A83);
    return Answer(records[record - 1], apdu, 4);
  }

  ByteVec ReadAll(const ByteVec& apdu) {
    if (!currentFile_) return Sw(0x6986);
    // An extended Le cannot travel over T=0.
    if (protocol_ == 1 || apdu.size() != 7) return Sw(0x6700);
    ByteVec all;
    for (const ByteVec& r : files[*currentFile_]) all.insert(all.end(), r.begin(), r.end());
    return WithSw(all, 0x9000);
  }

  unsigned long protocol_;
  bool appSelected_ = false;
  std::optional<std::uint16_t> currentFile_;
  ByteVec pending_;
};

}  // namespace varnok64::test
