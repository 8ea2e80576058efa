#pragma once
// The host page check: the page that hosts the control must lie under one of
// the address prefixes of the host allow list.

#include <cstdint>
#include <functional>
#include <span>

#include "base/types.h"
#include "crypto/key_material.h"

namespace varnok64 {

constexpr int32_t kHostSiteUnavailable = 0x1102;  // 4354: the page address cannot be obtained
constexpr int32_t kHostSiteRefused = 0x1103;      // 4355: the page lies under no allowed prefix

// Only this many characters of the page address are compared.
constexpr std::size_t kHostAddressCompareChars = 128;

using HostAllowListBuffer = std::span<std::uint8_t, kHostAllowListSize>;

// Rebuilds the process-wide 512-byte allow-list buffer: zeroes it and fills it
// from the list source (the key material by default). Returns the buffer.
std::span<const std::uint8_t, kHostAllowListSize> BuildHostAllowList();

// True when the list (zero-terminated entries ended by an empty one) lets the
// page address through. An empty list lets every page through.
bool HostAllowListAdmits(std::span<const std::uint8_t> list, WStringView address);

// Replaces where BuildHostAllowList takes the list from (tests and tools). An
// empty function restores the key material.
using HostAllowListSource = std::function<void(HostAllowListBuffer)>;
void SetHostAllowListSource(HostAllowListSource source);

}  // namespace varnok64
