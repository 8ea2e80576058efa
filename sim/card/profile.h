#pragma once
// Card profile: the contents and settings of one virtual financial card, read
// from a readable "key = value" text file (see sim/profiles/demo.card).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace varnok64::sim {

// A status word the card answers instead of running a command: for every
// command with instruction `ins` (and first parameter `p1`, when given).
struct StatusRule {
  std::uint8_t ins = 0;
  std::optional<std::uint8_t> p1;
  std::uint16_t sw = 0;
};

struct CardProfile {
  Bytes atr;
  unsigned long protocol = 2;         // 1 = T=0, 2 = T=1 (PC/SC numbering)
  std::string issuer;                 // EF 1001 record 1: 8 ASCII bytes
  Bytes remark;                       // EF 1001 record 2: up to 30 bytes
  std::vector<std::string> accounts;  // EF 1001 records 3..10: 16 digits each
  std::vector<std::string> entries;   // EF 1002 records 1..8: 24 characters each
  std::array<std::uint8_t, 8> serial{};
  std::string pin;                                // 6..12 digits
  int pinTries = 3;                               // tries a blocked-free PIN has
  int pinTriesLeft = 3;                           // 0: the PIN starts blocked
  Bytes tacKey;                                   // 16 or 24 bytes (two- or three-key triple DES)
  std::map<std::uint8_t, Bytes> tacKeysByLength;  // key for one transaction data length
  std::string nextSnum = "00000001";              // 8 digits
  std::vector<std::uint8_t> tacLengths = {0x1C, 0x40, 0x50, 0x55};
  bool requirePin = true;  // the transaction command needs a verified PIN
  std::vector<StatusRule> statusRules;

  // The key for a transaction of `lc` data bytes.
  const Bytes& TacKeyFor(std::uint8_t lc) const;
};

struct ProfileResult {
  std::optional<CardProfile> profile;
  std::string error;  // "line N: ..." when profile is empty
};

ProfileResult ParseProfile(std::string_view text);
ProfileResult LoadProfile(const std::string& path);

// What changes on the card while it is used: kept in an optional state file so
// that a changed PIN and the SNUM survive a restart. The PIN is held only as
// a salted SHA-256 digest of its PIN block.
struct CardState {
  std::array<std::uint8_t, 16> pinSalt{};
  std::array<std::uint8_t, 32> pinDigest{};
  int pinTriesLeft = 0;
  std::string nextSnum;
};

std::string FormatState(const CardState& state);
std::optional<CardState> ParseState(std::string_view text);

// Hexadecimal helpers of the virtual card (spaces between bytes allowed).
std::optional<Bytes> ParseHex(std::string_view text);
std::string ToHex(const std::uint8_t* data, std::size_t size, bool spaced = false);

}  // namespace varnok64::sim
