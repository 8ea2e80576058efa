/*
 * Simulates a financial smart card at the command-APDU level, and a keypad reader that sits in
 * front of it. FinancialCard::Transmit logs each command with PIN and transaction data masked and
 * parses the APDU into a Command. If a queued one-shot or a profile status rule matches, it
 * answers with that status word; otherwise Execute dispatches to one handler per instruction, and
 * the Answer is then shaped for T=0 or T=1. The PIN is kept only as a salted SHA-256 digest, and
 * the persistent state is tries left, the next SNUM and a changed flag, while selection, PIN
 * verification and a pending T=0 answer are session state cleared by Reset. KeypadReader turns
 * keypad-style commands into plain VERIFY and WRITE RECORD commands built from the typed digits
 * and sends them through the same card Transmit.
 */
#include "virtual_card.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace varnok64::sim {
namespace {

// The log keeps at most this many lines; Note drops the oldest ones beyond it.
constexpr std::size_t kLogLimit = 4000;
constexpr std::uint8_t kClaIso = 0x00;
// Class byte of the keypad reader's own VERIFY; FinancialCard::Execute rejects this class, so only
// KeypadReader::Transmit acts on it.
constexpr std::uint8_t kClaKeypad = 0x80;
constexpr std::uint8_t kInsSelect = 0xA4, kInsReadRecord = 0xB2, kInsReadBinary = 0xB0, kInsVerify = 0x20,
                       kInsWriteRecord = 0xD2, kInsTransaction = 0xE2, kInsGetResponse = 0xC0;
// Size of the transparent data ReadBinary serves: four zero bytes, the serial, four zero bytes.
constexpr std::size_t kBinarySize = 16;

// Number of PIN digits in a well-formed PIN block, else nullopt.
std::optional<int> PinBlockDigits(std::span<const std::uint8_t> block) {
  // Walks the nibbles high first; digits count only before the first F, and after an F only
  // further F nibbles are allowed. Example: 12 34 5F FF FF FF FF FF gives 5, while 12 F3 ... gives
  // nullopt because 3 follows an F. Any A to E nibble also gives nullopt, and an all-F block gives
  // 0.
  int digits = 0;
  bool ended = false;
  for (std::size_t i = 0; i < block.size() * 2; ++i) {
    const int nibble = (i % 2 == 0 ? block[i / 2] >> 4 : block[i / 2]) & 0x0F;
    if (!ended && nibble <= 9) {
      ++digits;
    } else if (nibble == 0x0F) {
      ended = true;
    } else {
      return std::nullopt;
    }
  }
  return digits;
}

// An empty span gives false, so an empty VERIFY body is never taken for a filler block.
bool AllBytes(std::span<const std::uint8_t> data, std::uint8_t value) {
  return !data.empty() &&
         std::all_of(data.begin(), data.end(), [value](std::uint8_t b) { return b == value; });
}

// Only the low byte of sw2 is kept, so a length of 256 goes out as 00: Sw(0x61, 256) is 6100.
std::uint16_t Sw(std::uint8_t sw1, std::size_t sw2) {
  return static_cast<std::uint16_t>(sw1 << 8 | (sw2 & 0xFF));
}

std::string SwText(std::uint16_t sw) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)};
  return ToHex(b, 2, true);
}

// Deleter so the unique_ptr frees the OpenSSL cipher context on every exit path, the throw
// included.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

// Overwrites the digits first, because clear() alone leaves them in the strings' buffers.
void KeypadEntry::Wipe() {
  SecureWipe(pin.data(), pin.size());
  SecureWipe(newPin.data(), newPin.size());
  pin.clear();
  newPin.clear();
}

std::optional<SecureBytes> BuildPinBlock(std::string_view digits) {
  // 1 to 16 digits, because 8 bytes hold 16 nibbles.
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  SecureBytes block(8);
  std::fill(block.begin(), block.end(), std::uint8_t{0xFF});
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
    const auto d = static_cast<std::uint8_t>(digits[i] - '0');
    auto& b = block[i / 2];
    // An even index starts a byte with the digit high and F low, and an odd index replaces that F.
    // Example: "123" gives 12 3F FF FF FF FF FF FF.
    b = i % 2 == 0 ? static_cast<std::uint8_t>((d << 4) | 0x0F) : static_cast<std::uint8_t>((b & 0xF0) | d);
  }
  return block;
}

std::array<std::uint8_t, 8> ComputeTac(std::span<const std::uint8_t> key,
                                       std::span<const std::uint8_t, 8> serial, std::string_view snum,
                                       std::span<const std::uint8_t> commandHeader,
                                       std::span<const std::uint8_t> data) {
  if (key.size() != 16 && key.size() != 24) throw std::invalid_argument("TAC key must be 16 or 24 bytes");
  SecureBytes fullKey(24);
  std::copy(key.begin(), key.end(), fullKey.begin());
  // A 16-byte key becomes K1 K2 K1 by repeating its first 8 bytes, so triple DES always gets 24.
  if (key.size() == 16) std::copy(key.begin(), key.begin() + 8, fullKey.begin() + 16);

  Bytes input(serial.begin(), serial.end());
  input.insert(input.end(), snum.begin(), snum.end());
  input.insert(input.end(), commandHeader.begin(), commandHeader.end());
  input.insert(input.end(), data.begin(), data.end());
  // 0x80 is always appended, even when the input is already a multiple of 8. Example: 8 serial + 8
  // SNUM + 5 header + 16 data = 37 bytes, 38 with 80, zero-padded to 40.
  input.push_back(0x80);
  while (input.size() % 8 != 0) input.push_back(0x00);

  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  const std::uint8_t iv[8] = {};
  // One block of room beyond the input for EVP_EncryptUpdate; with padding off, outLen must equal
  // the input size, as checked below.
  Bytes out(input.size() + 8);
  int outLen = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, fullKey.data(), iv) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &outLen, input.data(), static_cast<int>(input.size())) != 1 ||
      static_cast<std::size_t>(outLen) != input.size()) {
    throw std::runtime_error("triple DES is not available");
  }
  std::array<std::uint8_t, 8> tac{};
  // CBC-MAC: the last ciphertext block is the TAC; the earlier blocks are discarded and wiped.
  std::copy(out.begin() + outLen - 8, out.begin() + outLen, tac.begin());
  OPENSSL_cleanse(out.data(), out.size());
  return tac;
}

// Throws through ResetToProfile when the profile PIN gives no PIN block.
FinancialCard::FinancialCard(CardProfile profile) : profile_(std::move(profile)) { ResetToProfile(); }

void FinancialCard::ResetToProfile() {
  // BuildPinBlock gives nullopt for an empty PIN, more than 16 characters or any non-digit.
  const auto block = BuildPinBlock(profile_.pin);
  if (!block) throw std::invalid_argument("profile PIN is not digits");
  SetPinBlock(block->span());
  triesLeft_ = profile_.pinTriesLeft;
  nextSnum_ = profile_.nextSnum;
  oneShots_.clear();
  // Flagged so the next SaveState writes the profile values out.
  stateChanged_ = true;
  // Reset also drops selection and verification, so the host must SELECT again.
  Reset();
}

void FinancialCard::Reset() {
  appSelected_ = false;
  ef_ = Ef::None;
  pinVerified_ = false;
  pending_.clear();
  hasPending_ = false;
}

// Queued in order; Transmit consumes the first entry that matches a command and leaves the others
// queued.
void FinancialCard::InjectStatus(std::uint16_t sw, std::optional<std::uint8_t> ins,
                                 std::optional<std::uint8_t> p1) {
  oneShots_.push_back({sw, ins, p1});
}

CardState FinancialCard::State() const {
  CardState s;
  s.pinSalt = pinSalt_;
  s.pinDigest = pinDigest_;
  s.pinTriesLeft = triesLeft_;
  s.nextSnum = nextSnum_;
  return s;
}

void FinancialCard::RestoreState(const CardState& state) {
  pinSalt_ = state.pinSalt;
  pinDigest_ = state.pinDigest;
  // Clamped so a state file cannot give more tries than the profile allows. The flag is cleared
  // because memory now matches the stored state.
  triesLeft_ = std::min(state.pinTriesLeft, profile_.pinTries);
  nextSnum_ = state.nextSnum;
  stateChanged_ = false;
}

// Read-and-clear: returns the flag and resets it, so each change is reported once.
bool FinancialCard::TakeStateChanged() { return std::exchange(stateChanged_, false); }

void FinancialCard::Note(std::string line) {
  log_.push_back(std::move(line));
  while (log_.size() > kLogLimit) log_.pop_front();
}

// A fresh random salt on every call, so the same PIN gives a different digest after each set; only
// salt and digest are kept. Throws when RAND_bytes fails.
void FinancialCard::SetPinBlock(std::span<const std::uint8_t> block) {
  if (RAND_bytes(pinSalt_.data(), static_cast<int>(pinSalt_.size())) != 1)
    throw std::runtime_error("no random bytes");
  Bytes input(pinSalt_.begin(), pinSalt_.end());
  input.insert(input.end(), block.begin(), block.end());
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), pinDigest_.data(), &len, EVP_sha256(), nullptr);
  OPENSSL_cleanse(input.data(), input.size());
}

bool FinancialCard::PinMatches(std::span<const std::uint8_t> block) const {
  Bytes input(pinSalt_.begin(), pinSalt_.end());
  input.insert(input.end(), block.begin(), block.end());
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &len, EVP_sha256(), nullptr);
  OPENSSL_cleanse(input.data(), input.size());
  // CRYPTO_memcmp takes the same time wherever the digests differ.
  return CRYPTO_memcmp(digest.data(), pinDigest_.data(), digest.size()) == 0;
}

// Appends SW1 SW2, so every response ends in two status bytes; Transmit's answer log relies on
// that.
Bytes FinancialCard::WithSw(Bytes data, std::uint16_t sw) {
  data.push_back(static_cast<std::uint8_t>(sw >> 8));
  data.push_back(static_cast<std::uint8_t>(sw));
  return data;
}

Bytes FinancialCard::Transmit(std::span<const std::uint8_t> apdu) {
  // The log line of the command: PIN blocks and transaction data masked.
  std::string line = "> ";
  // The headers of VERIFY, WRITE RECORD and transaction commands are logged and their bodies
  // replaced by a length. VERIFY filler blocks (all FF or all F0) carry no digits and are shown.
  if (apdu.size() >= 5 &&
      (apdu[1] == kInsVerify || apdu[1] == kInsWriteRecord || apdu[1] == kInsTransaction)) {
    const auto body = apdu.subspan(5);
    const bool filler = apdu[1] == kInsVerify && (AllBytes(body, 0xFF) || AllBytes(body, 0xF0));
    line += ToHex(apdu.data(), 5, true);
    if (filler) {
      line += ' ';
      line += ToHex(body.data(), body.size(), true);
    } else {
      line += " [";
      line += std::to_string(body.size());
      line += " bytes masked]";
    }
  } else {
    line += ToHex(apdu.data(), apdu.size(), true);
  }
  Note(std::move(line));

  Bytes response = [&]() -> Bytes {
    // Shorter than a header: there is no CLA INS P1 P2 to parse.
    if (apdu.size() < 4) return WithSw({}, kSwWrongLength);
    // Profile protocol 1 means T=0, as in VirtualCard::Protocol.
    const bool t0 = profile_.protocol == 1;
    if (t0 && apdu[0] == kClaIso && apdu[1] == kInsGetResponse) {
      if (!hasPending_) return WithSw({}, kSwConditionsNotSatisfied);
      // Le absent or 00 asks for 256. Example: with 40 bytes pending, Le 32 returns 32 bytes and
      // 6108, while Le 64 answers 6C28 and keeps the data pending.
      const std::size_t ne = apdu.size() >= 5 && apdu[4] != 0 ? apdu[4] : 256;
      if (ne > pending_.size()) return WithSw({}, Sw(0x6C, pending_.size()));
      Bytes out(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(ne));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(ne));
      hasPending_ = !pending_.empty();
      return WithSw(std::move(out), hasPending_ ? Sw(0x61, pending_.size()) : kSwOk);
    }
    // Any other command discards an answer not yet fetched.
    pending_.clear();
    hasPending_ = false;

    // 4 bytes: no data, no Le. 5 bytes: Le only, where 00 stays 0 for the maximum. 7 bytes with a
    // 00 after the header: extended Le. Otherwise: Lc, the data and an optional Le byte.
    Command c{apdu[0], apdu[1], apdu[2], apdu[3], {}, std::nullopt, false};
    if (apdu.size() == 5) {
      c.ne = apdu[4];
    } else if (apdu.size() == 7 && apdu[4] == 0) {
      if (t0) return WithSw({}, kSwWrongLength);  // no extended lengths on T=0
      c.ne = static_cast<std::size_t>(apdu[5] << 8 | apdu[6]);
      c.extended = true;
    } else if (apdu.size() > 5) {
      const std::size_t lc = apdu[4];
      // Lc must describe the rest exactly: Lc 08 with 13 bytes has no Le, with 14 bytes the last
      // byte is Le, and any other size answers 6700.
      if (lc == 0 || (apdu.size() != 5 + lc && apdu.size() != 6 + lc)) return WithSw({}, kSwWrongLength);
      c.data = apdu.subspan(5, lc);
      if (apdu.size() == 6 + lc) c.ne = apdu.back();
    }

    // Status words set by the profile or the test control.
    for (auto it = oneShots_.begin(); it != oneShots_.end(); ++it) {
      if ((!it->ins || *it->ins == c.ins) && (!it->p1 || *it->p1 == c.p1)) {
        const auto sw = it->sw;
        oneShots_.erase(it);
        return WithSw({}, sw);
      }
    }
    // Profile rules are never used up: every matching command gets the rule's status word.
    for (const auto& rule : profile_.statusRules) {
      if (rule.ins == c.ins && (!rule.p1 || *rule.p1 == c.p1)) return WithSw({}, rule.sw);
    }

    Answer a = Execute(c);
    // Errors and successes without data send only the status word.
    if (a.sw != kSwOk || a.data.empty()) return WithSw({}, a.sw);
    const std::size_t n = a.data.size();
    if (t0) {
      if (!c.data.empty()) {  // case 4: the answer waits for GET RESPONSE
        pending_ = std::move(a.data);
        hasPending_ = true;
        return WithSw({}, Sw(0x61, n));
      }
      // T=0 case 2: Le 00 or absent counts as 256 and must equal the answer length. Example: an
      // 18-byte record read with Le 00 gets 6C12, and resending with Le 12 hex returns it.
      const std::size_t ne = c.ne.value_or(0) == 0 ? 256 : *c.ne;
      if (ne != n) return WithSw({}, Sw(0x6C, n));
      return WithSw(std::move(a.data), kSwOk);
    }
    // T=1: without Le the whole answer; Le 00 (or 00 00 00) up to the maximum; any other Le must fit.
    if (c.ne && *c.ne != 0 && *c.ne != n) return WithSw({}, Sw(0x6C, n));
    // A short Le 00 caps the answer at 256 bytes; an extended Le of 0 leaves it whole.
    if (c.ne && *c.ne == 0 && !c.extended && n > 256) a.data.resize(256);
    return WithSw(std::move(a.data), kSwOk);
  }();

  // WithSw guarantees two status bytes, so dataLen cannot underflow.
  const std::size_t dataLen = response.size() - 2;
  std::string answer = "< ";
  if (dataLen != 0) {
    answer += '[';
    answer += std::to_string(dataLen);
    answer += " bytes] ";
  }
  answer += SwText(static_cast<std::uint16_t>(response[dataLen] << 8 | response[dataLen + 1]));
  Note(std::move(answer));
  return response;
}

FinancialCard::Answer FinancialCard::Execute(const Command& c) {
  // Only class 00 is run; a class-80 VERIFY gets 6E00 here unless the keypad reader took it.
  if (c.cla != kClaIso) return {{}, kSwClaNotSupported};
  switch (c.ins) {
    case kInsSelect:
      return Select(c);
    case kInsReadRecord:
      return ReadRecord(c);
    case kInsReadBinary:
      return ReadBinary(c);
    case kInsVerify:
      return Verify(c);
    case kInsWriteRecord:
      return WriteRecord(c);
    case kInsTransaction:
      return Transaction(c);
    case kInsGetResponse:
      return {{}, kSwConditionsNotSatisfied};  // nothing pending (T=1 never defers an answer)
    default:
      return {{}, kSwInsNotSupported};
  }
}

FinancialCard::Answer FinancialCard::Select(const Command& c) {
  if (c.p1 == 0x04) {
    if (c.p2 != 0x00) return {{}, kSwWrongP1P2};
    // std::equal over both ranges also compares lengths, so a shorter or longer AID is not found.
    if (!std::equal(c.data.begin(), c.data.end(), std::begin(kFinancialAid), std::end(kFinancialAid)))
      return {{}, kSwFileNotFound};
    appSelected_ = true;
    // Selecting the application clears the EF selection, which ReadBinary requires.
    ef_ = Ef::None;
    Bytes fci = {0x6F, 0x0A, 0x84, 0x08};
    fci.insert(fci.end(), std::begin(kFinancialAid), std::end(kFinancialAid));
    return {std::move(fci), kSwOk};
  }
  if (c.p1 == 0x02) {
    // Files are selected by a 2-byte id only after the application; an unknown id leaves ef_
    // unchanged.
    if (!appSelected_) return {{}, kSwFileNotFound};
    if (c.data.size() != 2) return {{}, kSwWrongLength};
    const int fid = c.data[0] << 8 | c.data[1];
    if (fid == 0x1001) {
      ef_ = Ef::Accounts;
    } else if (fid == 0x1002) {
      ef_ = Ef::Entries;
    } else if (fid == 0x00C2) {
      ef_ = Ef::Pin;
    } else {
      return {{}, kSwFileNotFound};
    }
    return {{}, kSwOk};
  }
  return {{}, kSwWrongP1P2};
}

std::size_t FinancialCard::RecordCount(Ef ef) const {
  // Fixed counts: 10 account-file records and 8 entry records; any other EF has none, so READ
  // RECORD finds nothing there.
  return ef == Ef::Accounts ? 10 : ef == Ef::Entries ? 8 : 0;
}

Bytes FinancialCard::Record(Ef ef, std::size_t number) const {
  if (number == 0 || number > RecordCount(ef)) return {};
  // A record is its number, a width byte, then the text unpadded.
  auto field = [number](std::string_view text, std::size_t width) {
    Bytes r(2 + text.size());
    r[0] = static_cast<std::uint8_t>(number);
    r[1] = static_cast<std::uint8_t>(width);
    std::copy(text.begin(), text.end(), r.begin() + 2);
    return r;
  };
  if (ef == Ef::Entries) {
    // Entries beyond the profile's list are 26 bytes of FF.
    return number <= profile_.entries.size() ? field(profile_.entries[number - 1], 24) : Bytes(26, 0xFF);
  }
  if (number == 1) return field(profile_.issuer, 8);
  // Record 2 is always 32 bytes: 02 1E, then the remark zero-padded, or cut off if longer.
  if (number == 2) {
    Bytes r = {0x02, 0x1E};
    r.insert(r.end(), profile_.remark.begin(), profile_.remark.end());
    r.resize(32, 0x00);
    return r;
  }
  // Records 3 to 10 map to accounts 0 to 7; a missing account is 18 bytes of FF.
  const std::size_t account = number - 3;
  return account < profile_.accounts.size() ? field(profile_.accounts[account], 16) : Bytes(18, 0xFF);
}

FinancialCard::Answer FinancialCard::ReadRecord(const Command& c) {
  if (!appSelected_ || ef_ == Ef::None) return {{}, kSwNoCurrentEf};
  if (ef_ == Ef::Pin) return {{}, kSwSecurityNotSatisfied};
  if (c.p2 == 0x04) {
    Bytes r = Record(ef_, c.p1);
    if (r.empty()) return {{}, kSwRecordNotFound};
    return {std::move(r), kSwOk};
  }
  // P2 05 concatenates record P1 and every later one: P1 9 in the account file returns records 9
  // and 10.
  if (c.p2 == 0x05) {
    if (c.p1 == 0 || c.p1 > RecordCount(ef_)) return {{}, kSwRecordNotFound};
    Bytes all;
    for (std::size_t n = c.p1; n <= RecordCount(ef_); ++n) {
      const Bytes r = Record(ef_, n);
      all.insert(all.end(), r.begin(), r.end());
    }
    return {std::move(all), kSwOk};
  }
  return {{}, kSwWrongP1P2};
}

FinancialCard::Answer FinancialCard::ReadBinary(const Command& c) {
  if (!appSelected_) return {{}, kSwNoCurrentEf};
  // Binary data is read only with the application itself current and no EF selected.
  if (ef_ != Ef::None) return {{}, kSwFileIncompatible};
  if (c.p1 & 0x80) return {{}, kSwWrongP1P2};
  // P1 bit 7 was rejected above, so the offset is 15 bits. Example: P1 00 P2 04 returns 12 bytes,
  // the serial and four zeros.
  const std::size_t offset = static_cast<std::size_t>(c.p1 << 8 | c.p2);
  if (offset >= kBinarySize) return {{}, kSwOffsetOutside};
  // The application's data: four bytes 00, the serial number, four bytes 00.
  Bytes binary(kBinarySize, 0x00);
  std::copy(profile_.serial.begin(), profile_.serial.end(), binary.begin() + 4);
  return {Bytes(binary.begin() + static_cast<std::ptrdiff_t>(offset), binary.end()), kSwOk};
}

FinancialCard::Answer FinancialCard::Verify(const Command& c) {
  if (c.p1 != 0x00 || c.p2 != 0x10) return {{}, kSwWrongP1P2};
  if (!appSelected_) return {{}, kSwConditionsNotSatisfied};
  if (triesLeft_ == 0) return {{}, kSwPinBlocked};
  // An empty VERIFY asks for the tries and costs none: with 3 left it answers 63C3.
  if (c.data.empty()) return {{}, Sw(0x63, 0xC0 | triesLeft_)};  // tries left
  if (c.data.size() != 8) return {{}, kSwWrongLength};
  if (PinMatches(c.data)) {
    // Success restores the full tries; the state is flagged only if the count actually changed.
    if (triesLeft_ != profile_.pinTries) stateChanged_ = true;
    triesLeft_ = profile_.pinTries;
    pinVerified_ = true;
    return {{}, kSwOk};
  }
  pinVerified_ = false;
  // The wrong try that reaches zero already answers 6608, and later tries get it from the check
  // above.
  --triesLeft_;
  stateChanged_ = true;
  return {{}, triesLeft_ == 0 ? kSwPinBlocked : kSwWrongPin};
}

FinancialCard::Answer FinancialCard::WriteRecord(const Command& c) {
  if (!appSelected_ || ef_ == Ef::None) return {{}, kSwNoCurrentEf};
  if (ef_ != Ef::Pin) return {{}, kSwSecurityNotSatisfied};  // the data files are read-only
  if (c.p1 != 0x01 || c.p2 != 0x04) return {{}, kSwWrongP1P2};
  if (c.data.size() != 8) return {{}, kSwWrongLength};
  // Blocked is checked before verified, so a blocked card answers 6983 even with pinVerified_
  // still set.
  if (triesLeft_ == 0) return {{}, kSwAuthBlocked};
  if (!pinVerified_) return {{}, kSwSecurityNotSatisfied};
  const auto digits = PinBlockDigits(c.data);
  // The new block must hold 6 to 12 digits followed only by F; pinVerified_ stays true after the
  // change.
  if (!digits || *digits < 6 || *digits > 12) return {{}, kSwWrongData};
  SetPinBlock(c.data);
  stateChanged_ = true;
  return {{}, kSwOk};
}

FinancialCard::Answer FinancialCard::Transaction(const Command& c) {
  if (c.p1 != 0x10 || c.p2 != 0x80) return {{}, kSwWrongP1P2};
  if (!appSelected_) return {{}, kSwConditionsNotSatisfied};
  // Lc must be one of the profile's tacLengths, and it also picks the TAC key.
  const auto lc = static_cast<std::uint8_t>(c.data.size());
  if (std::find(profile_.tacLengths.begin(), profile_.tacLengths.end(), lc) == profile_.tacLengths.end())
    return {{}, kSwWrongLength};
  if (profile_.requirePin && !pinVerified_) return {{}, kSwSecurityNotSatisfied};

  const std::uint8_t header[5] = {c.cla, c.ins, c.p1, c.p2, lc};
  const auto tac = ComputeTac(profile_.TacKeyFor(lc), profile_.serial, nextSnum_, header, c.data);
  // Answer layout: byte 0 zero, bytes 1 to 8 the SNUM used for this TAC, bytes 9 and 10 zero,
  // bytes 11 to 18 the TAC.
  Bytes r(19, 0x00);
  std::copy(nextSnum_.begin(), nextSnum_.end(), r.begin() + 1);
  std::copy(tac.begin(), tac.end(), r.begin() + 11);

  // The next SNUM: the decimal number plus one, eight digits, wrapping to 0.
  for (auto it = nextSnum_.rbegin(); it != nextSnum_.rend(); ++it) {
    // Example: 00000099 becomes 00000100, and 99999999 becomes 00000000; the answer above carries
    // the SNUM before the increment.
    if (*it != '9') {
      ++*it;
      break;
    }
    *it = '0';
  }
  stateChanged_ = true;
  return {std::move(r), kSwOk};
}

void KeypadReader::SetEntry(KeypadEntry entry) {
  // Wipes the previous entry before replacing it.
  ClearEntry();
  entry_ = std::move(entry);
}

void KeypadReader::ClearEntry() {
  if (entry_) entry_->Wipe();
  entry_.reset();
}

// Logs and answers 69F0 without sending anything to the card.
Bytes KeypadReader::Cancelled() const {
  card_.Note("keypad: no PIN entered (cancelled)");
  return {static_cast<std::uint8_t>(kSwKeypadCancelled >> 8), static_cast<std::uint8_t>(kSwKeypadCancelled)};
}

Bytes KeypadReader::VerifyOnCard(std::string_view digits) {
  const auto block = BuildPinBlock(digits);
  // Digits that make no PIN block answer 6A80 without reaching the card.
  if (!block) return {0x6A, 0x80};
  Bytes apdu = {kClaIso, kInsVerify, 0x00, 0x10, 0x08};
  apdu.insert(apdu.end(), block->begin(), block->end());
  // Goes through the card's Transmit, so the VERIFY is logged with its block masked and counts
  // against the tries.
  Bytes r = card_.Transmit(apdu);
  OPENSSL_cleanse(apdu.data(), apdu.size());
  return r;
}

Bytes KeypadReader::Transmit(std::span<const std::uint8_t> apdu) {
  // Too short to inspect, so it is passed through.
  if (apdu.size() < 4) return card_.Transmit(apdu);
  const std::uint8_t cla = apdu[0], ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
  const auto ok = [](const Bytes& r) { return r.size() >= 2 && r[r.size() - 2] == 0x90 && r.back() == 0x00; };
  // The entry is reused for every keypad command until it is replaced or cleared.
  const bool usable = entry_ && !entry_->cancel;

  // Only a short VERIFY with exactly an 8-byte body is checked for filler blocks; other VERIFYs go
  // to the card as sent.
  if (cla == kClaIso && ins == kInsVerify && p1 == 0x00 && p2 == 0x10 && apdu.size() == 13 && apdu[4] == 8) {
    const auto body = apdu.subspan(5);
    if (AllBytes(body, 0xFF)) {
      card_.Note("keypad: VERIFY with the filler block, PIN taken from the keypad");
      return usable ? VerifyOnCard(entry_->pin) : Cancelled();
    }
    if (AllBytes(body, 0xF0)) {
      card_.Note("keypad: PIN change, old and new PIN taken from the keypad");
      if (!usable || entry_->newPin.empty()) return Cancelled();
      // A change verifies the old PIN and stops at its first non-9000 answer. The WRITE RECORD
      // then succeeds only if the host has selected the PIN EF, as WriteRecord checks.
      Bytes r = VerifyOnCard(entry_->pin);
      if (!ok(r)) return r;
      const auto block = BuildPinBlock(entry_->newPin);
      if (!block) return {0x6A, 0x80};
      Bytes write = {kClaIso, kInsWriteRecord, 0x01, 0x04, 0x08};
      write.insert(write.end(), block->begin(), block->end());
      r = card_.Transmit(write);
      OPENSSL_cleanse(write.data(), write.size());
      return r;
    }
  }
  if (cla == kClaKeypad && ins == kInsVerify && p1 == 0x00 && p2 == 0x10 &&
      (apdu.size() == 4 || (apdu.size() == 5 && apdu[4] == 0))) {
    card_.Note("keypad: class-80 VERIFY, PIN taken from the keypad");
    return usable ? VerifyOnCard(entry_->pin) : Cancelled();
  }
  // The keypad PIN is verified first, then the original command is forwarded unchanged, so the
  // card sees a verified PIN when requirePin is set.
  if (cla == kClaIso && ins == kInsTransaction) {
    card_.Note("keypad: transaction, PIN taken from the keypad");
    if (!usable) return Cancelled();
    Bytes r = VerifyOnCard(entry_->pin);
    if (!ok(r)) return r;
  }
  return card_.Transmit(apdu);
}

}  // namespace varnok64::sim
