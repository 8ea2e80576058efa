#pragma once
// The virtual financial card and the keypad reader in front of it.
//
// FinancialCard answers wire-level command APDUs as a T=0 or T=1 card would:
// on T=0 a command that returns data after command data answers 61xx and
// waits for GET RESPONSE, and a wrong Le is answered 6Cxx (on T=1 too, where
// a command resent without Le gets the whole answer).
//
// KeypadReader stands for a second-generation reader with its own keypad: it
// recognises the filler PIN blocks (FF: verify, F0: change), the class-80
// VERIFY and the transaction command, builds the real PIN block from the
// digits the customer "typed" (set by the test or control interface) and
// talks to the card itself.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/secure_buffer.h"
#include "base/types.h"
#include "profile.h"

namespace varnok64::sim {

inline constexpr std::uint8_t kFinancialAid[] = {0xA0, 0x00, 0x00, 0x01, 0x72, 0x95, 0x00, 0x01};

// Status words of the card.
inline constexpr std::uint16_t kSwOk = 0x9000;
inline constexpr std::uint16_t kSwWrongPin = 0x6620;    // wrong PIN, tries left
inline constexpr std::uint16_t kSwPinBlocked = 0x6608;  // PIN blocked (the try that blocks it, and after)
inline constexpr std::uint16_t kSwKeypadCancelled = 0x69F0;  // keypad entry cancelled or not made
inline constexpr std::uint16_t kSwWrongLength = 0x6700;
inline constexpr std::uint16_t kSwFileIncompatible = 0x6981;
inline constexpr std::uint16_t kSwSecurityNotSatisfied = 0x6982;
inline constexpr std::uint16_t kSwAuthBlocked = 0x6983;
inline constexpr std::uint16_t kSwConditionsNotSatisfied = 0x6985;
inline constexpr std::uint16_t kSwNoCurrentEf = 0x6986;
inline constexpr std::uint16_t kSwWrongData = 0x6A80;
inline constexpr std::uint16_t kSwFileNotFound = 0x6A82;
inline constexpr std::uint16_t kSwRecordNotFound = 0x6A83;
inline constexpr std::uint16_t kSwWrongP1P2 = 0x6A86;
inline constexpr std::uint16_t kSwOffsetOutside = 0x6B00;
inline constexpr std::uint16_t kSwInsNotSupported = 0x6D00;
inline constexpr std::uint16_t kSwClaNotSupported = 0x6E00;

// A card or a reader with a card, at the level of the PC/SC IFD.
class VirtualCard {
 public:
  virtual ~VirtualCard() = default;
  virtual Bytes Atr() const = 0;
  virtual unsigned long Protocol() const = 0;  // 1 = T=0, 2 = T=1
  virtual Bytes Transmit(std::span<const std::uint8_t> apdu) = 0;
  // Power-on or warm reset: security state, selection and pending answers go.
  virtual void Reset() = 0;
};

// The PIN block: packed BCD digits, F in every nibble after the last digit.
// nullopt unless the PIN is 1..16 digits.
std::optional<SecureBytes> BuildPinBlock(std::string_view digits);

// TAC of one transaction: ISO/IEC 9797-1 MAC algorithm 1 (CBC-MAC, zero
// initial value) with padding method 2 (80 00 ..), triple DES under `key`
// (16 bytes: K1 K2 K1; 24 bytes: K1 K2 K3), over
//   card serial (8) || SNUM (8 ASCII) || CLA INS P1 P2 Lc || data.
std::array<std::uint8_t, 8> ComputeTac(std::span<const std::uint8_t> key,
                                       std::span<const std::uint8_t, 8> serial, std::string_view snum,
                                       std::span<const std::uint8_t> commandHeader,
                                       std::span<const std::uint8_t> data);

class FinancialCard final : public VirtualCard {
 public:
  explicit FinancialCard(CardProfile profile);

  Bytes Atr() const override { return profile_.atr; }
  unsigned long Protocol() const override { return profile_.protocol; }
  Bytes Transmit(std::span<const std::uint8_t> apdu) override;
  void Reset() override;

  // Back to the profile: PIN, tries, SNUM; one-shot status words dropped.
  void ResetToProfile();
  // The next command with instruction `ins` (any command when ins is empty;
  // with p1 only the one with that P1) is answered with `sw` and not run.
  void InjectStatus(std::uint16_t sw, std::optional<std::uint8_t> ins = std::nullopt,
                    std::optional<std::uint8_t> p1 = std::nullopt);

  CardState State() const;
  void RestoreState(const CardState& state);
  // True when a command changed the state since the last call.
  bool TakeStateChanged();

  // The commands received and the answers' status words, newest last; PIN
  // blocks and transaction data are masked.
  std::vector<std::string> Log() const { return {log_.begin(), log_.end()}; }
  void ClearLog() { log_.clear(); }

  // Adds a line to the log (the keypad reader notes what it did).
  void Note(std::string line);

  int PinTriesLeft() const { return triesLeft_; }
  const std::string& NextSnum() const { return nextSnum_; }
  const CardProfile& Profile() const { return profile_; }

 private:
  struct Answer {
    Bytes data;
    std::uint16_t sw = kSwOk;
  };
  struct Command {
    std::uint8_t cla, ins, p1, p2;
    std::span<const std::uint8_t> data;
    std::optional<std::size_t> ne;  // expected length (256 / 65536 for 00); nullopt when absent
    bool extended = false;
  };
  enum class Ef { None, Accounts, Entries, Pin };

  Answer Execute(const Command& c);
  Answer Select(const Command& c);
  Answer ReadRecord(const Command& c);
  Answer ReadBinary(const Command& c);
  Answer Verify(const Command& c);
  Answer WriteRecord(const Command& c);
  Answer Transaction(const Command& c);
  Bytes Record(Ef ef, std::size_t number) const;  // empty when there is no such record
  std::size_t RecordCount(Ef ef) const;
  bool PinMatches(std::span<const std::uint8_t> block) const;
  void SetPinBlock(std::span<const std::uint8_t> block);
  static Bytes WithSw(Bytes data, std::uint16_t sw);

  CardProfile profile_;
  std::array<std::uint8_t, 16> pinSalt_{};
  std::array<std::uint8_t, 32> pinDigest_{};
  int triesLeft_ = 0;
  std::string nextSnum_;
  bool stateChanged_ = false;

  bool appSelected_ = false;
  Ef ef_ = Ef::None;
  bool pinVerified_ = false;
  Bytes pending_;  // T=0: the answer waiting for GET RESPONSE
  bool hasPending_ = false;

  struct OneShot {
    std::uint16_t sw;
    std::optional<std::uint8_t> ins, p1;
  };
  std::deque<OneShot> oneShots_;
  std::deque<std::string> log_;
};

// What the customer types on the keypad reader.
struct KeypadEntry {
  bool cancel = false;  // the customer presses cancel
  std::string pin;      // the PIN (the old one for a change)
  std::string newPin;   // the new PIN of a change
  void Wipe();
};

class KeypadReader final : public VirtualCard {
 public:
  explicit KeypadReader(FinancialCard& card) : card_(card) {}

  Bytes Atr() const override { return card_.Atr(); }
  unsigned long Protocol() const override { return card_.Protocol(); }
  Bytes Transmit(std::span<const std::uint8_t> apdu) override;
  void Reset() override { card_.Reset(); }

  // The digits typed for the next keypad commands; they stay until replaced.
  void SetEntry(KeypadEntry entry);
  void ClearEntry();  // nothing typed: keypad commands answer 69F0
  ~KeypadReader() override { ClearEntry(); }

 private:
  Bytes VerifyOnCard(std::string_view digits);
  Bytes Cancelled() const;

  FinancialCard& card_;
  std::optional<KeypadEntry> entry_;
};

}  // namespace varnok64::sim
