#pragma once
// Alignment styles of the static controls (the values of the dialog templates).

namespace varnok64 {

inline constexpr unsigned kStaticLeft = 0x0;
inline constexpr unsigned kStaticCenter = 0x1;
inline constexpr unsigned kStaticRight = 0x2;
inline constexpr unsigned kStaticCenterImage = 0x200;

// Text flags of a static's style: single-line, vertically centred text with
// kStaticCenterImage, else word-wrapped; centred or right-aligned as the style says.
int StaticTextFlags(unsigned style);

}  // namespace varnok64
