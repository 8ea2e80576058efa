/*
 * Reads card profiles and card-state files from line-based "key = value" text and provides the hex
 * helpers both use. ParseProfile handles one line at a time: it checks each key's value against
 * that key's own limits and rejects unknown keys and repeated keys (account and entry may repeat).
 * After the last line it checks the required keys and the PIN try counts. LoadProfile reads a
 * whole file and prefixes any error with the path. FormatState writes the four CardState fields
 * under the same key names that ParseState reads back.
 */
#include "profile.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <span>
#include <sstream>

namespace varnok64::sim {
namespace {

// Only space, tab and CR are trimmed, and an all-blank line becomes empty. For example, "  ab \r"
// has its first character at 2 and its last at 3, giving "ab".
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllPrintable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// from_chars accepts no sign '+' and no spaces, and the whole text must be used, so "3x" and
// values out of int range fail.
std::optional<int> ParseInt(std::string_view s) {
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The text must hold exactly one byte: "0A" parses, while "A" and "0A0B" give nullopt.
std::optional<std::uint8_t> ParseHexByte(std::string_view s) {
  const auto bytes = ParseHex(s);
  if (!bytes || bytes->size() != 1) return std::nullopt;
  return (*bytes)[0];
}

struct LineError {
  std::string message;
};

}  // namespace

// high holds a pending high nibble, or -1 when there is none, so digits pair up into bytes. Space,
// tab or colon may stand only between whole bytes. "3B:0A" gives 3B 0A, "3 B" fails, and empty
// text gives an empty vector.
std::optional<Bytes> ParseHex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ':') {
      if (high >= 0) return std::nullopt;  // separators only between bytes
      continue;
    }
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  // An odd number of hex digits is rejected.
  if (high >= 0) return std::nullopt;
  return out;
}

// Output is upper case. With spaced set, one space goes between bytes; 3 characters per byte is
// reserved for that case.
std::string ToHex(const std::uint8_t* data, std::size_t size, bool spaced) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 3);
  for (std::size_t i = 0; i < size; ++i) {
    if (spaced && i > 0) out.push_back(' ');
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

const Bytes& CardProfile::TacKeyFor(std::uint8_t lc) const {
  const auto it = tacKeysByLength.find(lc);
  // When no key exists for this length, the general tacKey is used.
  return it != tacKeysByLength.end() ? it->second : tacKey;
}

ProfileResult ParseProfile(std::string_view text) {
  CardProfile p;
  std::set<std::string> seen;
  std::optional<int> triesLeft;
  int lineNo = 0;
  // lineNo is captured by reference, so each error names the line being parsed.
  auto fail = [&](const std::string& message) {
    return ProfileResult{std::nullopt, "line " + std::to_string(lineNo) + ": " + message};
  };

  std::size_t pos = 0;
  // The loop uses <= so a last line without a trailing newline is still read. For "a=b", the first
  // pass takes all three characters and sets pos to 4, which ends the loop.
  while (pos <= text.size()) {
    const auto nl = text.find('\n', pos);
    const auto raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineNo;
    const auto line = Trim(raw);
    // Comments need '#' or ';' as the first character after trimming.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return fail("expected \"key = value\"");
    const std::string key(Trim(line.substr(0, eq)));
    std::string_view value = Trim(line.substr(eq + 1));
    // Quotes are stripped after trimming, so a quoted value keeps its inner and edge spaces. A
    // lone quote character counts as unterminated.
    if (!value.empty() && value.front() == '"') {
      if (value.size() < 2 || value.back() != '"') return fail("unterminated quoted value");
      value = value.substr(1, value.size() - 2);
    }
    const bool repeatable = key == "account" || key == "entry";
    // Other keys are recorded in seen on first use. Repeated account and entry lines are each
    // capped at 8 below.
    if (!repeatable && !seen.insert(key).second) return fail("duplicate key \"" + key + "\"");

    if (key == "atr") {
      auto atr = ParseHex(value);
      // The ATR must be 2 to 33 bytes with a first byte of 3B or 3F.
      if (!atr || atr->size() < 2 || atr->size() > 33 || ((*atr)[0] != 0x3B && (*atr)[0] != 0x3F))
        return fail("atr must be 2 to 33 bytes of hexadecimal beginning with 3B or 3F");
      p.atr = std::move(*atr);
    } else if (key == "protocol") {
      if (value == "T=0" || value == "T0") {
        // These are the PC/SC protocol numbers: 1 for T=0, 2 for T=1.
        p.protocol = 1;
      } else if (value == "T=1" || value == "T1") {
        p.protocol = 2;
      } else {
        return fail("protocol must be T=0 or T=1");
      }
    } else if (key == "issuer") {
      if (value.size() != 8 || !AllPrintable(value)) return fail("issuer must be 8 ASCII characters");
      p.issuer = value;
    } else if (key == "remark") {
      auto remark = ParseHex(value);
      if (!remark || remark->size() > 30) return fail("remark must be at most 30 bytes of hexadecimal");
      p.remark = std::move(*remark);
    } else if (key == "account") {
      if (value.size() != 16 || !AllDigits(value)) return fail("account must be 16 digits");
      if (p.accounts.size() == 8) return fail("at most 8 accounts");
      p.accounts.emplace_back(value);
    } else if (key == "entry") {
      if (value.size() != 24 || !AllPrintable(value)) return fail("entry must be 24 ASCII characters");
      if (p.entries.size() == 8) return fail("at most 8 entries");
      p.entries.emplace_back(value);
    } else if (key == "serial") {
      auto serial = ParseHex(value);
      if (!serial || serial->size() != 8) return fail("serial must be 8 bytes of hexadecimal");
      std::copy(serial->begin(), serial->end(), p.serial.begin());
    } else if (key == "pin") {
      if (value.size() < 6 || value.size() > 12 || !AllDigits(value))
        return fail("pin must be 6 to 12 digits");
      p.pin = value;
    } else if (key == "pin_tries") {
      const auto n = ParseInt(value);
      if (!n || *n < 1 || *n > 15) return fail("pin_tries must be 1 to 15");
      p.pinTries = *n;
    } else if (key == "pin_tries_left") {
      triesLeft = ParseInt(value);
      if (!triesLeft || *triesLeft < 0 || *triesLeft > 15) return fail("pin_tries_left must be 0 to 15");
    } else if (key == "tac_key" || key.starts_with("tac_key.")) {
      auto tacKey = ParseHex(value);
      if (!tacKey || (tacKey->size() != 16 && tacKey->size() != 24))
        return fail(key + " must be 16 or 24 bytes of hexadecimal");
      if (key == "tac_key") {
        p.tacKey = std::move(*tacKey);
      } else {
        // substr(8) drops "tac_key.", so "tac_key.1C" gives length 0x1C. A length of 0 is refused.
        const auto lc = ParseHexByte(key.substr(8));
        if (!lc || *lc == 0) return fail("tac_key.XX needs a data length XX in hexadecimal");
        p.tacKeysByLength[*lc] = std::move(*tacKey);
      }
    } else if (key == "snum") {
      if (value.size() != 8 || !AllDigits(value)) return fail("snum must be 8 digits");
      p.nextSnum = value;
    } else if (key == "tac_lengths") {
      auto lengths = ParseHex(value);
      // Zero lengths are rejected.
      if (!lengths || lengths->empty() || std::count(lengths->begin(), lengths->end(), 0) > 0)
        return fail("tac_lengths must be a list of non-zero hexadecimal bytes");
      p.tacLengths = std::move(*lengths);
    } else if (key == "require_pin") {
      if (value != "yes" && value != "no") return fail("require_pin must be yes or no");
      p.requirePin = value == "yes";
    } else if (key.starts_with("status.")) {
      // status.INS = SW or status.INS.P1 = SW
      StatusRule rule;
      // "status.20.00" leaves rest as "20.00", giving INS 0x20 and P1 0x00. "status.20" has no
      // dot, so the whole rest is INS and the rule covers every P1.
      const std::string_view rest = std::string_view(key).substr(7);
      const auto dot = rest.find('.');
      const auto ins = ParseHexByte(rest.substr(0, dot));
      if (!ins) return fail("status.INS[.P1] needs INS in hexadecimal");
      rule.ins = *ins;
      if (dot != std::string_view::npos) {
        rule.p1 = ParseHexByte(rest.substr(dot + 1));
        if (!rule.p1) return fail("status.INS.P1 needs P1 in hexadecimal");
      }
      const auto sw = ParseHex(value);
      // In ISO 7816-4, 61xx and 6Cxx tell the reader to fetch the response or resend with a
      // corrected Le; these are refused.
      if (!sw || sw->size() != 2 || (*sw)[0] == 0x61 || (*sw)[0] == 0x6C)
        return fail("status value must be a status word of 4 hexadecimal digits (not 61xx or 6Cxx)");
      // For example, "6A 82" becomes 0x6A82.
      rule.sw = static_cast<std::uint16_t>((*sw)[0] << 8 | (*sw)[1]);
      p.statusRules.push_back(rule);
    } else {
      return fail("unknown key \"" + key + "\"");
    }
  }

  lineNo = 0;
  // Errors found after the loop carry no "line N:" prefix.
  for (const char* required : {"atr", "issuer", "serial", "pin", "tac_key"}) {
    if (!seen.count(required))
      return ProfileResult{std::nullopt, std::string("missing key \"") + required + "\""};
  }
  // pin_tries_left may come before pin_tries in the file, so the default (all tries left) and the
  // upper bound are applied only after every line is read.
  p.pinTriesLeft = triesLeft.value_or(p.pinTries);
  if (p.pinTriesLeft > p.pinTries) return ProfileResult{std::nullopt, "pin_tries_left exceeds pin_tries"};
  return ProfileResult{std::move(p), {}};
}

ProfileResult LoadProfile(const std::string& path) {
  // Binary mode keeps CR characters, and Trim drops them, so files with CRLF line ends parse too.
  std::ifstream in(path, std::ios::binary);
  if (!in) return ProfileResult{std::nullopt, "cannot open " + path};
  std::ostringstream text;
  text << in.rdbuf();
  auto result = ParseProfile(text.str());
  // The error then reads "path: line N: message".
  if (!result.profile) result.error = path + ": " + result.error;
  return result;
}

std::string FormatState(const CardState& state) {
  std::ostringstream out;
  // The keys are written in a fixed order, with upper-case hex and no spaces, in a form ParseState
  // accepts.
  out << "# varnok64-cardsim card state\n"
      << "pin_salt = " << ToHex(state.pinSalt.data(), state.pinSalt.size()) << "\n"
      << "pin_digest = " << ToHex(state.pinDigest.data(), state.pinDigest.size()) << "\n"
      << "pin_tries_left = " << state.pinTriesLeft << "\n"
      << "snum = " << state.nextSnum << "\n";
  return out.str();
}

// Unlike ParseProfile, any unknown key, bad value or malformed line gives a bare nullopt with no
// reason. Only '#' starts a comment here.
std::optional<CardState> ParseState(std::string_view text) {
  CardState state;
  int found = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto nl = text.find('\n', pos);
    const auto line =
        Trim(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    // With no newline left, pos moves to the end and the loop stops.
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const auto key = Trim(line.substr(0, eq));
    const auto value = Trim(line.substr(eq + 1));
    if (key == "pin_salt" || key == "pin_digest") {
      const auto bytes = ParseHex(value);
      std::span<std::uint8_t> target = key == "pin_salt" ? std::span<std::uint8_t>(state.pinSalt)
                                                         : std::span<std::uint8_t>(state.pinDigest);
      if (!bytes || bytes->size() != target.size()) return std::nullopt;
      std::copy(bytes->begin(), bytes->end(), target.begin());
    } else if (key == "pin_tries_left") {
      const auto n = ParseInt(value);
      if (!n || *n < 0 || *n > 15) return std::nullopt;
      state.pinTriesLeft = *n;
    } else if (key == "snum") {
      if (value.size() != 8 || !AllDigits(value)) return std::nullopt;
      state.nextSnum = value;
    } else {
      return std::nullopt;
    }
    // found counts accepted lines, and exactly four are required.
    ++found;
  }
  if (found != 4) return std::nullopt;
  return state;
}

}  // namespace varnok64::sim
