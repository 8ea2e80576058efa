#include "control/host_site.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "control/varnok64_ctrl.h"

namespace varnok64 {
namespace {

// The allow list is process-wide, shared by every control of the process and
// rebuilt before each check.
std::array<std::uint8_t, kHostAllowListSize> g_hostAllowList{};

HostAllowListSource& Source() {
  static HostAllowListSource source;
  return source;
}

char LowerAscii(std::uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Characters after which the rest of an address can no longer change its host
// or leave the path the entry names.
bool EndsComponent(char16_t c) { return c == u'/' || c == u'?' || c == u'#'; }

// An entry that ends with a delimiter is a complete prefix. Otherwise the
// address must not go on with more of the same host name or path segment:
// after the entry comes the end, '/', '?', '#', or a port (':' and digits)
// followed by one of those. A ':' followed by anything else would be a user
// name ("https://bank.example:x@evil.net/"), not a port.
bool AtBoundary(std::string_view entry, WStringView address) {
  if (EndsComponent(static_cast<char16_t>(static_cast<unsigned char>(entry.back())))) return true;
  std::size_t pos = entry.size();
  if (pos == address.size() || EndsComponent(address[pos])) return true;
  if (address[pos] != u':') return false;
  ++pos;
  std::size_t digits = 0;
  while (pos < address.size() && IsDigit(address[pos])) {
    ++pos;
    ++digits;
  }
  return digits > 0 && (pos == address.size() || EndsComponent(address[pos]));
}

// The address is compared by the low byte of each character, lower-cased
// (ASCII letters only), over its first kHostAddressCompareChars characters; the
// entry is compared case-sensitively. A character above U+00FF never equals an
// entry byte, so it cannot pass for the Latin-1 character of its low byte.
bool EntryMatches(std::string_view entry, WStringView address) {
  std::size_t compared = std::min(address.size(), kHostAddressCompareChars);
  if (entry.empty() || entry.size() > compared) return false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    char16_t unit = address[i];
    if (unit > 0xFF) return false;
    if (LowerAscii(static_cast<std::uint8_t>(unit)) != entry[i]) return false;
  }
  return AtBoundary(entry, address);
}

}  // namespace

std::span<const std::uint8_t, kHostAllowListSize> BuildHostAllowList() {
  std::fill(g_hostAllowList.begin(), g_hostAllowList.end(), std::uint8_t{0});
  HostAllowListBuffer buffer(g_hostAllowList);
  if (Source()) {
    Source()(buffer);
  } else {
    DecipherHostAllowList(buffer);
  }
  return g_hostAllowList;
}

bool HostAllowListAdmits(std::span<const std::uint8_t> list, WStringView address) {
  if (list.empty() || list[0] == 0) return true;
  std::size_t pos = 0;
  while (pos < list.size() && list[pos] != 0) {
    auto end = std::find(list.begin() + static_cast<std::ptrdiff_t>(pos), list.end(), std::uint8_t{0});
    // An entry without its terminator was cut off by the buffer's end; a cut
    // prefix would admit more than intended, so it is not used.
    if (end == list.end()) break;
    std::size_t length = static_cast<std::size_t>(end - list.begin()) - pos;
    std::string_view entry(reinterpret_cast<const char*>(list.data() + pos), length);
    if (EntryMatches(entry, address)) return true;
    pos += length + 1;
  }
  return false;
}

void SetHostAllowListSource(HostAllowListSource source) { Source() = std::move(source); }

int32_t CVarnok64Ctrl::CheckHostSite() {
  auto list = BuildHostAllowList();
  if (list[0] == 0) return 0;
  if (m_pHostSite == nullptr) return kHostSiteUnavailable;
  std::optional<WString> address = m_pHostSite->PageAddress();
  if (!address) return kHostSiteUnavailable;
  return HostAllowListAdmits(list, *address) ? 0 : kHostSiteRefused;
}

}  // namespace varnok64
