#pragma once
// Helpers for tests of the control: a scripted host page and an allow list
// installed in place of the key material.

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "control/host_site.h"
#include "control/varnok64_ctrl.h"

namespace varnok64::test {

class FixedHostSite : public HostSite {
 public:
  explicit FixedHostSite(std::optional<WString> address) : address_(std::move(address)) {}
  std::optional<WString> PageAddress() override {
    ++calls;
    return address_;
  }
  void Set(std::optional<WString> address) { address_ = std::move(address); }
  int calls = 0;

 private:
  std::optional<WString> address_;
};

// Installs the given entries as the allow list while it lives; an empty
// vector gives the empty list. Restores the key material afterwards.
class ScopedAllowList {
 public:
  explicit ScopedAllowList(std::vector<std::string> entries) {
    SetHostAllowListSource([entries = std::move(entries)](HostAllowListBuffer buffer) {
      std::size_t pos = 0;
      for (const std::string& e : entries) {
        std::copy(e.begin(), e.end(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
        pos += e.size() + 1;  // the buffer is zero: the terminator is there
      }
    });
  }
  ~ScopedAllowList() { SetHostAllowListSource({}); }
  ScopedAllowList(const ScopedAllowList&) = delete;
  ScopedAllowList& operator=(const ScopedAllowList&) = delete;
};

}  // namespace varnok64::test
