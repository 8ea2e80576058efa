#pragma once
// Result codes of the block cipher layer and of the DES and MAC services.

#include <cstdint>

namespace varnok64 {

// EncipherData / DecipherData / DecipherData2Key.
inline constexpr int32_t kCipherOk = 0;
inline constexpr int32_t kCipherMissing = 0x3000;  // length, input, output, key or IV missing; bad mode
inline constexpr int32_t kCipherNotWholeBlocks = 0x3001;  // ECB / CBC without padding on a partial block
inline constexpr int32_t kCipherBadPadding = 0x3002;      // pad count above 8 after CBC deciphering

// RunDES / ComputeMAC (the methods DES and MAC).
inline constexpr int32_t kDesMacOk = 0;
inline constexpr int32_t kDesMacBadArgument = 0x2001;      // flag, key length or data length out of range
inline constexpr int32_t kDesMacWrongLength = 0x2002;      // a text of the wrong length
inline constexpr int32_t kDesMacMissingArgument = 0x2003;  // a null text
inline constexpr int32_t kDesMacFailed = -1;               // 0xFFFFFFFF: conversion or cipher failure

}  // namespace varnok64
