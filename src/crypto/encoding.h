#pragma once
// Hexadecimal and Base64 text. Hex output is upper case; input accepts both
// cases. Base64 is RFC 4648 with '=' padding and no line breaks.

#include <cstdint>
#include <string>

#include "base/types.h"

namespace varnok64 {

// count characters of 8-bit hex text -> bytes (appended to out). An odd last
// digit fills the high half of one more byte. 0, or -1 at a non-hex character
// (bytes converted so far stay in out).
int32_t HexToBytes(std::size_t count, const char* text, Bytes& out);
// The low bytes of count UTF-16 characters, then HexToBytes.
int32_t WideHexToBytes(std::size_t count, const char16_t* text, Bytes& out);
// 2*count upper-case hex characters (replaces text).
int32_t BytesToWideHex(std::size_t count, const std::uint8_t* bytes, WString& text);
// 8-bit form of BytesToWideHex.
std::string BytesToHex(std::size_t count, const std::uint8_t* bytes);

// The services behind ConvertHexToInt / ConvertIntToHex:
// 0, -1 (no text), -2 (inLength too large), -3 (inLength < 1 or conversion failed).
int32_t HexToInt(int32_t inLength, const Bstr& text, WString& result);
int32_t IntToHex(int32_t inLength, const Bstr& text, WString& result);

// Number of bytes decoded into out (replaced), 0 on failure.
std::size_t Base64Decode(std::size_t count, const char16_t* text, Bytes& out);
// Number of characters written to text (replaced).
std::size_t Base64EncodeWide(std::size_t count, const std::uint8_t* bytes, WString& text);
// 8-bit form; whole = count rounded down to a multiple of 3, tail = bytes left.
void Base64Encode(std::size_t count, const std::uint8_t* bytes, std::string& out, std::size_t& tail,
                  std::size_t& whole);

}  // namespace varnok64
