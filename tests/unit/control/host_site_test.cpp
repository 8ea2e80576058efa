#include "control/host_site.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "control/dispatch.h"
#include "control_test_support.h"
#include "fake_pcsc/fake_pcsc.h"

namespace varnok64 {
namespace {

using test::FixedHostSite;
using test::ScopedAllowList;

struct HostCase {
  const char* what;
  std::vector<std::string> list;
  WString address;
  int32_t expected;
};

const std::vector<std::string> kBankList = {"https://bank.example", "https://atm.bank.example/webatm/"};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }
WString W(const std::string& s) { return Widen(s); }

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.what; }

class CheckHostSiteCases : public ::testing::TestWithParam<HostCase> {};

TEST_P(CheckHostSiteCases, GivesCode) {
  const HostCase& c = GetParam();
  ScopedAllowList list(c.list);
  FixedHostSite site(c.address);
  CVarnok64Ctrl ctrl;
  ctrl.SetHostSite(&site);
  EXPECT_EQ(ctrl.CheckHostSite(), c.expected) << c.what;
}

const std::string k128 = "https://bank.example/" + Repeat('a', 107);  // exactly 128 characters

INSTANTIATE_TEST_SUITE_P(
    Addresses, CheckHostSiteCases,
    ::testing::Values(
        HostCase{"entry alone", kBankList, u"https://bank.example", 0},
        HostCase{"entry then path", kBankList, u"https://bank.example/atm/index.html", 0},
        HostCase{"entry then query", kBankList, u"https://bank.example?x=1", 0},
        HostCase{"entry then fragment", kBankList, u"https://bank.example#top", 0},
        HostCase{"entry then port", kBankList, u"https://bank.example:8443/atm", 0},
        HostCase{"entry then port at the end", kBankList, u"https://bank.example:8443", 0},
        HostCase{"longer host name", kBankList, u"https://bank.example.evil.net/", 4355},
        HostCase{"host name goes on", kBankList, u"https://bank.examplex/", 4355},
        HostCase{"user name, not a port", kBankList, u"https://bank.example:x@evil.net/", 4355},
        HostCase{"digits as user name", kBankList, u"https://bank.example:443@evil.net/", 4355},
        HostCase{"colon without port", kBankList, u"https://bank.example:/", 4355},
        HostCase{"user info before the host", kBankList, u"https://bank.example@evil.net/", 4355},
        HostCase{"address lower-cased", kBankList, u"HTTPS://BANK.Example/ATM", 0},
        HostCase{"entry ending in '/' is a whole prefix", kBankList,
                 u"https://atm.bank.example/webatm/pay.html", 0},
        HostCase{"path segment goes on", kBankList, u"https://atm.bank.example/webatmx", 4355},
        HostCase{"path above the entry", kBankList, u"https://atm.bank.example/other/", 4355},
        HostCase{"other scheme", kBankList, u"http://bank.example/", 4355},
        HostCase{"empty address", kBankList, u"", 4355},
        HostCase{
            "entries compare case-sensitively", {"https://Bank.example"}, u"https://Bank.example/", 4355},
        HostCase{"second entry after a miss",
                 {"https://a.example", "https://b.example"},
                 u"https://b.example/",
                 0},
        HostCase{"U+0165 is not 'e'", kBankList, u"https://bank.exampl\u0165/", 4355},
        HostCase{"U+012F is not '/'", kBankList, u"https://bank.example\u012Fevil.net", 4355},
        HostCase{"long address, short entry", kBankList, u"https://bank.example/" + W(Repeat('q', 300)), 0},
        HostCase{"128-character entry, boundary after the cut", {k128}, W(k128) + u"/x", 0},
        HostCase{"128-character entry, host goes on after the cut", {k128}, W(k128) + u".evil.net", 4355},
        HostCase{"entry longer than the compared part", {k128 + "b"}, W(k128) + u"b", 4355},
        HostCase{"empty list allows every page", {}, u"https://anywhere.example/", 0}));

TEST(CheckHostSite, AddressUnavailable) {
  ScopedAllowList list(kBankList);
  CVarnok64Ctrl ctrl;
  EXPECT_EQ(ctrl.CheckHostSite(), 4354) << "no host site";
  FixedHostSite site(std::nullopt);
  ctrl.SetHostSite(&site);
  EXPECT_EQ(ctrl.CheckHostSite(), 4354) << "the site cannot give the address";
}

TEST(CheckHostSite, EmptyListDoesNotAskForTheAddress) {
  ScopedAllowList list({});
  FixedHostSite site(std::nullopt);
  CVarnok64Ctrl ctrl;
  ctrl.SetHostSite(&site);
  EXPECT_EQ(ctrl.CheckHostSite(), 0);
  EXPECT_EQ(site.calls, 0);
}

TEST(CheckHostSite, ListIsRebuiltForEveryCheck) {
  std::vector<std::string> entries = {"https://a.example"};
  SetHostAllowListSource([&entries](HostAllowListBuffer buffer) {
    std::copy(entries[0].begin(), entries[0].end(), buffer.begin());
  });
  FixedHostSite site(u"https://b.example/");
  CVarnok64Ctrl ctrl;
  ctrl.SetHostSite(&site);
  EXPECT_EQ(ctrl.CheckHostSite(), 4355);
  entries[0] = "https://b.example";
  EXPECT_EQ(ctrl.CheckHostSite(), 0);
  SetHostAllowListSource({});
}

TEST(HostAllowListAdmits, EntryCutOffByTheBufferEndIsNotUsed) {
  // A short entry, a long one up to the last 128 bytes, and there an entry
  // without its terminator.
  std::array<std::uint8_t, kHostAllowListSize> list{};
  std::string first = "https://a.example/";
  std::copy(first.begin(), first.end(), list.begin());
  std::fill(list.begin() + 19, list.begin() + 383, std::uint8_t{'f'});
  std::copy(k128.begin(), k128.end(), list.begin() + 384);
  ASSERT_EQ(list.back(), 'a');
  EXPECT_FALSE(HostAllowListAdmits(list, W(k128)));
  EXPECT_TRUE(HostAllowListAdmits(list, u"https://a.example/x"));
}

// Every method guarded by the check returns 4355 for a refused page before it
// does anything: no state changes, no PC/SC call, no dialog.
TEST(HostCheckedMethods, RefusedPageStopsEveryGuardedHandler) {
  ScopedAllowList list(kBankList);
  FixedHostSite site(u"https://evil.example/");
  fakepcsc::Reset();
  fakepcsc::AddReader("Test Reader 00");
  for (const MethodInfo& m : Methods()) {
    if (m.hostCheck != HostCheck::First || !HasHandler(m.dispid)) continue;
    fakepcsc::ClearCalls();
    CVarnok64Ctrl ctrl;
    ctrl.SetHostSite(&site);
    ctrl.m_strRespData = u"kept";
    ctrl.m_strRespSNUM = u"kept";
    ctrl.m_strClearImportAccount = u"kept";
    ctrl.m_nLastError = 77;
    std::vector<Value> args;
    for (const ParamInfo& p : m.params()) {
      args.push_back(p.type == VType::I4 ? Value{int32_t{0}} : Value{WString{}});
    }
    DispatchResult r = Invoke(ctrl, m.dispid, args);
    ASSERT_EQ(r.error, DispatchError::None) << m.name;
    EXPECT_EQ(r.value, Value{int32_t{4355}}) << m.name;
    EXPECT_EQ(ctrl.m_strRespData, u"kept") << m.name;
    EXPECT_EQ(ctrl.m_strRespSNUM, u"kept") << m.name;
    EXPECT_EQ(ctrl.m_strClearImportAccount, u"kept") << m.name;
    EXPECT_EQ(ctrl.m_nLastError, 77) << m.name;
    EXPECT_EQ(fakepcsc::CallTexts(), std::vector<std::string>{}) << m.name;
  }
  fakepcsc::Reset();
}

}  // namespace
}  // namespace varnok64
