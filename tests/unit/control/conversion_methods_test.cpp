/*
 * Runs ConvertIntToHex and ConvertHexToInt through the dispatch layer, the way a caller invokes
 * them by dispatch id. ConvertIntToHex writes the low byte of each of the first inLength
 * characters as two upper-case hex digits. ConvertHexToInt turns digit pairs back into characters.
 * Failures still dispatch without error: they return a null value and set m_nLastError to 4097,
 * while successes leave it untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/dispatch.h"

namespace varnok64 {
namespace {

struct ConversionCase {
  const char* what;
  const char* method;
  int32_t inLength;
  Bstr text;
  Bstr expected;  // nullopt: the method fails with m_nLastError 4097
};

// Makes a string of n copies of one character, for the boundary lengths.
WString Digits(std::size_t n, char16_t c) { return WString(n, c); }
// Concatenates n copies of part. For example, 4096 copies of 41 give the expected hex for 4096
// A's.
WString Repeated(const WString& part, std::size_t n) {
  WString s;
  for (std::size_t i = 0; i < n; ++i) s += part;
  return s;
}

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.what; }

class ConversionMethods : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionMethods, ThroughInvoke) {
  const ConversionCase& c = GetParam();
  CVarnok64Ctrl ctrl;
  // The value 5 is set first, so an unchanged 5 after the call shows that success does not touch
  // m_nLastError.
  ctrl.m_nLastError = 5;
  // Arguments go in dispatch order: the length first, then the text.
  const std::vector<Value> args = {Value{c.inLength}, ToValue(c.text)};
  DispatchResult r = Invoke(ctrl, FindMethod(c.method)->dispid, args);
  // Even the failing cases must dispatch without error; the failure shows only in the value and
  // m_nLastError.
  ASSERT_EQ(r.error, DispatchError::None) << c.what;
  EXPECT_EQ(r.value, ToValue(c.expected)) << c.what;
  EXPECT_EQ(ctrl.m_nLastError, c.expected ? 5 : 4097) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionMethods,
    ::testing::Values(
        ConversionCase{"text to hex", "ConvertIntToHex", 2, u"AB", u"4142"},
        ConversionCase{"only the first inLength characters", "ConvertIntToHex", 1, u"AB", u"41"},
        ConversionCase{"low byte of each character", "ConvertIntToHex", 2, u"\u9752\u00FF", u"52FF"},
        ConversionCase{"null text", "ConvertIntToHex", 1, std::nullopt, std::nullopt},
        ConversionCase{"empty text, not null", "ConvertIntToHex", 1, u"", std::nullopt},
        ConversionCase{"inLength beyond the text", "ConvertIntToHex", 3, u"AB", std::nullopt},
        ConversionCase{"inLength 0", "ConvertIntToHex", 0, u"AB", std::nullopt},
        ConversionCase{"negative inLength", "ConvertIntToHex", -2, u"AB", std::nullopt},
        ConversionCase{"largest inLength", "ConvertIntToHex", 4096, Digits(4096, u'A'),
                       Repeated(u"41", 4096)},
        ConversionCase{"inLength above 4096", "ConvertIntToHex", 4097, Digits(4097, u'A'), std::nullopt},
        ConversionCase{"hex to text", "ConvertHexToInt", 4, u"4142", u"AB"},
        ConversionCase{"lower-case digits", "ConvertHexToInt", 4, u"6a6B", u"jk"},
        ConversionCase{"odd last digit dropped", "ConvertHexToInt", 3, u"414", u"A"},
        ConversionCase{"zero byte ends the text", "ConvertHexToInt", 4, u"0041", u""},
        ConversionCase{"zero byte in the middle", "ConvertHexToInt", 6, u"410042", u"A"},
        ConversionCase{"non-hex digit", "ConvertHexToInt", 2, u"4G", std::nullopt},
        ConversionCase{"null hex text", "ConvertHexToInt", 2, std::nullopt, std::nullopt},
        ConversionCase{"hex inLength 0", "ConvertHexToInt", 0, u"41", std::nullopt},
        ConversionCase{"largest hex inLength", "ConvertHexToInt", 8192, Digits(8192, u'7'),
                       Digits(4096, u'w')},
        ConversionCase{"hex inLength above 8192", "ConvertHexToInt", 8193, Digits(8193, u'7'),
                       std::nullopt}));

}  // namespace
}  // namespace varnok64
