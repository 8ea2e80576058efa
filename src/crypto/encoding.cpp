/*
 * Converts between bytes and hex or Base64 text in narrow and UTF-16 forms, and provides HexToInt
 * and IntToHex for Bstr input. Hex is parsed in either case and always written in upper case. Wide
 * hex goes through LowBytes to a narrow copy that is wiped after parsing. Both Base64 encoders
 * share one template and differ only in the sink that receives characters. Decoding drops CR and
 * LF, needs whole four-character groups, and maps characters outside the alphabet to 0 instead of
 * failing.
 */
#include "crypto/encoding.h"

#include <array>

#include "base/secure_buffer.h"

namespace varnok64 {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of one hex digit, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decoding table: characters outside the alphabet count as 0.
constexpr std::array<std::uint8_t, 256> MakeBase64Values() {
  std::array<std::uint8_t, 256> values{};
  // Built at compile time. Each alphabet character maps to its index, while '=' maps to 0 like
  // every other character, so padded groups decode with zero bits.
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  return values;
}
constexpr std::array<std::uint8_t, 256> kBase64Values = MakeBase64Values();

// 8192 hex characters make 4096 bytes, which matches the IntToHex input limit of 4096 characters
// producing 8192 hex digits.
constexpr int32_t kHexToIntMaxInput = 8192;
constexpr int32_t kIntToHexMaxInput = 4096;

// Appends the Base64 text of count bytes to out, through put(char).
template <typename Put>
void EncodeBase64(std::size_t count, const std::uint8_t* bytes, Put put) {
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    put(kBase64Alphabet[(v >> 18) & 0x3F]);
    put(kBase64Alphabet[(v >> 12) & 0x3F]);
    put(kBase64Alphabet[(v >> 6) & 0x3F]);
    put(kBase64Alphabet[v & 0x3F]);
  }
  const std::size_t rest = count - i;
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    put(kBase64Alphabet[(v >> 18) & 0x3F]);
    put(kBase64Alphabet[(v >> 12) & 0x3F]);
    put('=');
    put('=');
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    put(kBase64Alphabet[(v >> 18) & 0x3F]);
    put(kBase64Alphabet[(v >> 12) & 0x3F]);
    put(kBase64Alphabet[(v >> 6) & 0x3F]);
    put('=');
  }
}

}  // namespace

// Appends to out without clearing it, and bytes decoded before a bad digit stay appended. An odd
// count puts the last digit in a high nibble: "ABC" gives 0xAB 0xC0. A count of 0 succeeds even
// with a null text.
int32_t HexToBytes(std::size_t count, const char* text, Bytes& out) {
  if (count == 0) return 0;
  if (text == nullptr) return -1;
  out.reserve(out.size() + (count + 1) / 2);
  for (std::size_t i = 0; i < count; i += 2) {
    const int high = HexValue(text[i]);
    if (high < 0) return -1;
    int low = 0;
    if (i + 1 < count) {
      low = HexValue(text[i + 1]);
      if (low < 0) return -1;
    }
    out.push_back(static_cast<std::uint8_t>((high << 4) | low));
  }
  return 0;
}

int32_t WideHexToBytes(std::size_t count, const char16_t* text, Bytes& out) {
  if (count == 0) return 0;
  if (text == nullptr) return -1;
  std::string narrow = LowBytes(WStringView(text, count));
  const int32_t rc = HexToBytes(narrow.size(), narrow.data(), out);
  SecureWipe(narrow.data(), narrow.size());
  return rc;
}

// Replaces text entirely and always returns 0.
int32_t BytesToWideHex(std::size_t count, const std::uint8_t* bytes, WString& text) {
  text.assign(2 * count, u'0');
  for (std::size_t i = 0; i < count; ++i) {
    text[2 * i] = static_cast<char16_t>(kHexDigits[bytes[i] >> 4]);
    text[2 * i + 1] = static_cast<char16_t>(kHexDigits[bytes[i] & 0x0F]);
  }
  return 0;
}

std::string BytesToHex(std::size_t count, const std::uint8_t* bytes) {
  std::string text(2 * count, '0');
  for (std::size_t i = 0; i < count; ++i) {
    text[2 * i] = kHexDigits[bytes[i] >> 4];
    text[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
  }
  return text;
}

// result is cleared first, so any failure leaves it empty. The codes are -1 for a null text, -2
// for more than 8192 characters, and -3 for a length below 1, longer than the text, or a non-hex
// character.
int32_t HexToInt(int32_t inLength, const Bstr& text, WString& result) {
  result.clear();
  if (!text) return -1;
  if (inLength > kHexToIntMaxInput) return -2;
  // Asking for more characters than the text holds is a failed conversion:
  // only the text's own characters are ever read.
  if (inLength < 1 || static_cast<std::size_t>(inLength) > text->size()) return -3;
  Bytes bytes;
  if (WideHexToBytes(static_cast<std::size_t>(inLength), text->data(), bytes) != 0) return -3;
  // Example: "414200" with inLength 6 gives three bytes, and the loop stops at the zero byte,
  // leaving two characters. An odd inLength such as 5 drops the trailing half byte.
  const std::size_t count = static_cast<std::size_t>(inLength) / 2;
  for (std::size_t i = 0; i < count && bytes[i] != 0; ++i) result.push_back(static_cast<char16_t>(bytes[i]));
  return 0;
}

// The limits and codes follow HexToInt, but at most 4096 characters are accepted, each becoming
// two upper-case hex digits after LowBytes narrows them.
int32_t IntToHex(int32_t inLength, const Bstr& text, WString& result) {
  result.clear();
  if (!text) return -1;
  if (inLength > kIntToHexMaxInput) return -2;
  if (inLength < 1 || static_cast<std::size_t>(inLength) > text->size()) return -3;
  const std::string narrow = LowBytes(WStringView(text->data(), static_cast<std::size_t>(inLength)));
  return BytesToWideHex(narrow.size(), reinterpret_cast<const std::uint8_t*>(narrow.data()), result);
}

// Returns the number of bytes produced, so an input that is rejected and one that decodes to
// nothing both return 0 with out empty.
std::size_t Base64Decode(std::size_t count, const char16_t* text, Bytes& out) {
  out.clear();
  if (text == nullptr) return 0;
  std::string chars;
  chars.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char c = static_cast<char>(static_cast<std::uint8_t>(text[i] & 0xFF));
    if (c != '\r' && c != '\n') chars.push_back(c);
  }
  // Fewer than four characters, or a count that is not a multiple of 4 after CR and LF are
  // removed, is rejected.
  if (chars.size() < 4 || chars.size() % 4 != 0) return 0;
  std::size_t padding = 0;
  // Padding is read only from the end: "==" means 2 and a single '=' means 1. The last group then
  // yields 1 or 2 bytes instead of 3.
  if (chars[chars.size() - 1] == '=') padding = chars[chars.size() - 2] == '=' ? 2 : 1;
  out.reserve(chars.size() / 4 * 3);
  for (std::size_t i = 0; i < chars.size(); i += 4) {
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      v = (v << 6) | kBase64Values[static_cast<unsigned char>(chars[i + j])];
    }
    const bool last = i + 4 == chars.size();
    const std::size_t produce = last ? 3 - padding : 3;
    // Shifts of 16, 8 and 0 take the three bytes of the 24-bit group from high to low.
    for (std::size_t j = 0; j < produce; ++j) out.push_back(static_cast<std::uint8_t>(v >> (16 - 8 * j)));
  }
  return out.size();
}

// The length is always a multiple of 4; for example, 5 bytes give 8 characters.
std::size_t Base64EncodeWide(std::size_t count, const std::uint8_t* bytes, WString& text) {
  text.clear();
  text.reserve((count + 2) / 3 * 4);
  EncodeBase64(count, bytes, [&text](char c) { text.push_back(static_cast<char16_t>(c)); });
  return text.size();
}

// whole is the number of bytes in complete three-byte groups and tail is the 0 to 2 left over; for
// example, count 5 gives whole 3 and tail 2. out is replaced with the full encoding, padding
// included.
void Base64Encode(std::size_t count, const std::uint8_t* bytes, std::string& out, std::size_t& tail,
                  std::size_t& whole) {
  whole = count / 3 * 3;
  tail = count - whole;
  out.clear();
  out.reserve((count + 2) / 3 * 4);
  EncodeBase64(count, bytes, [&out](char c) { out.push_back(c); });
}

}  // namespace varnok64
