#pragma once
// Basic value types shared by every subsystem of the core.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok64 {

// Text crosses the control's interface as UTF-16.
using WString = std::u16string;
using WStringView = std::u16string_view;

// An automation string: a null string (missing argument, "none" result)
// is distinct from an empty one.
using Bstr = std::optional<std::u16string>;

using Bytes = std::vector<std::uint8_t>;

// ASCII/Latin-1 helpers: the low byte of each UTF-16 unit, and back.
std::string LowBytes(WStringView text);
WString Widen(std::string_view bytes);

}  // namespace varnok64
