// The run-time binding: loading, missing library or export, error mapping,
// UTF-8 names, the call hook, and a log that never shows APDU data.

#include "reader/pcsc_binding.h"

#include <PCSC/winscard.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "reader/reader_codes.h"
#include "reader/reader_session.h"
#include "session_fixture.h"

namespace varnok64 {
namespace {

// Points VARNOK64_PCSC_LIBRARY elsewhere while it lives.
class ScopedLibrary {
 public:
  // The old value is copied into a string before setenv runs, because the pointer that getenv
  // returned may not survive the change. The destructor writes that copy back.
  explicit ScopedLibrary(const char* path) {
    if (const char* old = std::getenv(kPcscLibraryVariable)) old_ = old;
    setenv(kPcscLibraryVariable, path, 1);
  }
  ~ScopedLibrary() { setenv(kPcscLibraryVariable, old_.c_str(), 1); }
  // A copy would write the saved value back a second time when it is destroyed.
  ScopedLibrary(const ScopedLibrary&) = delete;
  ScopedLibrary& operator=(const ScopedLibrary&) = delete;

 private:
  std::string old_;
};

class BindingTest : public fakepcsc::SessionFixture {
 protected:
  // The hook and the log sink are process-wide settings. Some of the lambdas set in these tests
  // hold references to test locals, so both are cleared before the next test runs.
  void TearDown() override {
    SetPcscHook({});
    SetPcscLogSink({});
    SessionFixture::TearDown();
  }
};

// Binding succeeds against the fake that the environment names. Each protocol pointer must be the
// library's own SCARD_IO_REQUEST with the matching protocol and size. Release unbinds and clears
// them.
TEST_F(BindingTest, BindsTheFakeAndUnbindsOnRelease) {
  ASSERT_EQ(BindWinSCard(), 0);
  EXPECT_TRUE(IsWinSCardBound());
  // The library's own protocol structures.
  struct Expected {
    PcscProtocolInfo info;
    unsigned long protocol;
  };
  for (const Expected& e :
       {Expected{PcscT0Pci(), SCARD_PROTOCOL_T0}, Expected{PcscT1Pci(), SCARD_PROTOCOL_T1},
        Expected{PcscRawPci(), SCARD_PROTOCOL_RAW}}) {
    ASSERT_NE(e.info, nullptr);
    EXPECT_EQ(static_cast<const SCARD_IO_REQUEST*>(e.info)->dwProtocol, e.protocol);
    EXPECT_EQ(static_cast<const SCARD_IO_REQUEST*>(e.info)->cbPciLength, sizeof(SCARD_IO_REQUEST));
  }
  EXPECT_EQ(ReleaseReaderSession(), 0);
  EXPECT_FALSE(IsWinSCardBound());
  EXPECT_EQ(PcscT0Pci(), nullptr);
}

TEST_F(BindingTest, MissingLibraryOrExportFailsEveryOperationUntilItIsThere) {
  // The build of the fake without SCardBeginTransaction lies beside it.
  const char* fake = std::getenv(kPcscLibraryVariable);
  ASSERT_NE(fake, nullptr);
  const std::string fakePath = fake;
  // Keeps the fake's directory, up to and including the last '/', and swaps in the other file
  // name.
  const std::string incompletePath =
      fakePath.substr(0, fakePath.rfind('/') + 1) + "libfakepcsc_incomplete.so";
  ASSERT_TRUE(std::filesystem::exists(incompletePath)) << incompletePath;
  const char* incomplete = incompletePath.c_str();
  fakepcsc::AddReader("Reader A");
  // One path has no library and the other lacks an export. Either way binding returns -1, each
  // operation returns kReaderUnbound, and count is cleared from 5 to 0.
  for (const char* path : {"/nonexistent/libpcsclite.so.1", incomplete}) {
    SCOPED_TRACE(path);
    // Scoped, so the variable points back at the complete fake after each pass.
    ScopedLibrary library(path);
    int32_t count = 5;
    ReaderNameTable names{};
    ReaderSlot slot = 0;
    Bytes atr;
    EXPECT_EQ(BindWinSCard(), -1);
    EXPECT_FALSE(IsWinSCardBound());
    EXPECT_EQ(ListReaderNames(count, names), kReaderUnbound);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CardConnect(u"Reader A", slot, atr), kReaderUnbound);
    EXPECT_EQ(CardDisconnect(0), kReaderUnbound);
    EXPECT_EQ(ReleaseReaderSession(), kReaderUnbound);
  }
  // No call reached the fake on either path.
  EXPECT_TRUE(fakepcsc::Calls().empty());
  // The setting is read at each bind: the next operation binds the library.
  int32_t count = 0;
  ReaderNameTable names{};
  EXPECT_EQ(ListReaderNames(count, names), 0);
  EXPECT_EQ(count, 1);
}

TEST_F(BindingTest, ErrorsBecomeNegative32BitCodes) {
  ASSERT_EQ(BindWinSCard(), 0);
  fakepcsc::FailNext("SCardEstablishContext", fakepcsc::rv::kNoService);
  PcscContext context = 99;
  // The failure comes back as the session code 0x8010001D: as a 32-bit pattern it is unchanged, as
  // int32_t it is negative, and the out context is zeroed from 99.
  const int32_t rv = pcsc::EstablishContext(kScopeUser, context);
  EXPECT_EQ(rv, kScardNoService);
  EXPECT_LT(rv, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(rv), 0x8010001Du);
  EXPECT_EQ(context, 0);
}

TEST_F(BindingTest, ReaderNamesCrossAsUtf8AndStayUtf16Above) {
  // Mixes CJK letters with an emoji outside the BMP, which takes a surrogate pair in UTF-16 and
  // four bytes in UTF-8.
  const WString name = u"讀卡機 Reader \U0001F4B3 00";
  fakepcsc::AddReader(Utf16ToUtf8(name));
  fakepcsc::InsertCard(Utf16ToUtf8(name), std::make_shared<fakepcsc::ScriptedCard>(
                                              std::vector<std::uint8_t>{0x3B, 0x00}, 2, nullptr));
  int32_t count = 0;
  ReaderNameTable names{};
  ASSERT_EQ(ListReaderNames(count, names), 0);
  ASSERT_EQ(count, 1);
  // ListReaderNames gives back the UTF-16 name exactly as it went in.
  EXPECT_EQ(WString(names[0].data()), name);
  ReaderSlot slot = 9;
  Bytes atr;
  ASSERT_EQ(CardConnect(name, slot, atr), 0);
  EXPECT_EQ(slot, 0u);
  const auto calls = fakepcsc::Calls();
  const auto connect =
      std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.function == "SCardConnect"; });
  ASSERT_NE(connect, calls.end());
  // SCardConnect received the UTF-8 form of that same name.
  EXPECT_EQ(connect->reader, "讀卡機 Reader \xF0\x9F\x92\xB3 00");
}

TEST(Utf8Conversion, RoundTripsAndReplacesInvalidInput) {
  struct Case {
    std::string utf8;
    WString utf16;
  };
  const std::vector<Case> valid = {
      {"", u""},
      {"Reader 0", u"Reader 0"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE8\xAE\x80", u"\u8B80"},
      {"\xF0\x9F\x92\xB3", u"\U0001F4B3"},
  };
  for (const Case& c : valid) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
  // Each byte that can't start or continue a valid sequence becomes one U+FFFD, so the overlong
  // pair gives two and the encoded surrogate gives three.
  const std::vector<Case> invalid = {
      {"\xFF", u"\uFFFD"},                      // not a lead byte
      {"A\xC3", u"A\uFFFD"},                    // cut sequence
      {"\xC0\x80", u"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const Case& c : invalid) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  // A lone high surrogate becomes EF BF BD, which is U+FFFD in UTF-8.
  EXPECT_EQ(Utf16ToUtf8(WString(1, char16_t{0xD800})), "\xEF\xBF\xBD");  // lone surrogate
}

TEST_F(BindingTest, HookCanFailACallBeforeTheLibraryAndSeesEveryResult) {
  std::vector<std::string> seen;
  // The first function runs before each call; a value it returns becomes the call's result, and
  // the library is not called. The second function sees every call's name and result, including
  // the calls the first one failed.
  SetPcscHook({[](std::string_view function) -> std::optional<int32_t> {
                 if (function == "SCardListReaders") return kScardServiceStopped;
                 return std::nullopt;
               },
               [&](std::string_view function, int32_t result) {
                 seen.push_back(std::string(function) + "=" + std::to_string(result));
               }});
  fakepcsc::AddReader("Reader A");
  int32_t count = 0;
  ReaderNameTable names{};
  EXPECT_EQ(ListReaderNames(count, names), kScardServiceStopped);
  // Only EstablishContext reached the fake, because the hook answered SCardListReaders itself.
  EXPECT_EQ(fakepcsc::CallTexts(), (std::vector<std::string>{"EstablishContext = OK"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"SCardEstablishContext=0",
                                            "SCardListReaders=" + std::to_string(kScardServiceStopped)}));
}

TEST_F(BindingTest, LogShowsApduHeadersAndStatusWordsButNeverTheirData) {
  std::vector<std::string> lines;
  SetPcscLogSink([&](std::string_view line) { lines.emplace_back(line); });
  // The card answers 12 34 56 78 with status 90 00.
  AddCard("Reader A", 2, {0x12, 0x34, 0x56, 0x78, 0x90, 0x00});
  ReaderSlot slot = 0;
  Bytes atr;
  ASSERT_EQ(CardConnect(u"Reader A", slot, atr), 0);
  // A VERIFY carrying the PIN 13579246 as ASCII.
  const std::uint8_t pin[] = {'1', '3', '5', '7', '9', '2', '4', '6'};
  std::uint8_t le = 0;
  std::array<std::uint8_t, 256> response{};
  // On T=1, sent=14 counts the 4 header bytes, Lc, the eight PIN bytes and an Le byte; received=6
  // is the four data bytes plus the status word.
  ASSERT_EQ(CardTransmit(slot, 0x00, 0x20, 0x00, 0x01, 8, &le, pin, response), 0);
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  EXPECT_NE(all.find("SCardTransmit card="), std::string::npos) << all;
  EXPECT_NE(all.find("header=00200001 sent=14 received=6 sw=9000"), std::string::npos) << all;
  // Neither the PIN bytes nor the response data may appear in the log as hex.
  EXPECT_EQ(all.find("3133353739323436"), std::string::npos) << all;
  EXPECT_EQ(all.find("12345678"), std::string::npos) << all;
}

}  // namespace
}  // namespace varnok64
