/*
 * Unit tests for the protection helpers, in three groups. ProtectText and RevealText turn bytes
 * into text and back at several offsets. The data-key functions create a random stored key for
 * each storage table and cipher with it. ReadWholeFile reads a file into a padded secure buffer.
 * RecordingUi stands in for the customer UI, so the tests can see which messages a failing read
 * shows.
 */
#include "crypto/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "crypto/des.h"
#include "crypto_test_support.h"

namespace varnok64 {
namespace {

// Test UI that records message boxes and does nothing for every other request.
class RecordingUi : public CustomerUi {
 public:
  // Keeps each message text and checks that each one uses the default caption.
  void MessageBox(WStringView text, WStringView caption) override {
    messages.emplace_back(text);
    EXPECT_EQ(caption, kDefaultCaption);
  }
  // No dialog runs, the cursor call is ignored and no file is ever picked.
  int RunDialog(DialogModel&) override { return 0; }
  void SetWaitCursor(bool) override {}
  std::optional<std::string> PickFile(WStringView) override { return std::nullopt; }
  std::vector<WString> messages;
};

TEST(Protect, TextLengthsAndRoundTrip) {
  struct Case {
    int32_t length;
    std::size_t chars;
  };
  // Byte 1 is zero, so the 2-byte case checks that an embedded zero survives the round trip.
  const std::uint8_t bytes[17] = {'A', 0,   'B', 'C', 'D', 'E', 'F', 'G', 'H',
                                  'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
  for (const Case c : {Case{2, 12}, Case{8, 24}, Case{17, 32}}) {
    // Offsets 0 and 31 are the ends that are accepted; 32 and -1 below are refused with
    // kCipherMissing.
    for (int32_t offset : {0, 31}) {
      WString text;
      ASSERT_EQ(ProtectText(c.length, bytes, offset, text), 0);
      // The character count depends only on the length, not on the offset.
      EXPECT_EQ(text.size(), c.chars);
      const SecureBytes back = RevealText(text, offset);
      EXPECT_EQ(Bytes(back.begin(), back.end()), Bytes(bytes, bytes + c.length));
    }
  }
  // A zero length returns 0 and leaves the output text as it was.
  WString untouched = u"same";
  EXPECT_EQ(ProtectText(0, bytes, 0, untouched), 0);
  EXPECT_EQ(untouched, u"same");
  EXPECT_EQ(ProtectText(2, bytes, 32, untouched), kCipherMissing);
  EXPECT_EQ(ProtectText(2, bytes, -1, untouched), kCipherMissing);
}

TEST(Protect, DataKeyRoundTrip) {
  for (int32_t table = 0; table < kStorageTableCount; ++table) {
    std::uint8_t stored[kDataKeySize], other[kDataKeySize];
    ASSERT_EQ(CreateDataKey(stored, 7, table), 0);
    ASSERT_EQ(CreateDataKey(other, 7, table), 0);
    // Two keys made with the same arguments differ, so each stored key holds fresh random bytes.
    EXPECT_NE(Bytes(stored, stored + 16), Bytes(other, other + 16));

    const std::uint8_t plain[16] = {'1', '2', '3', '4', '5', '6', '7', '8',
                                    '9', '0', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::uint8_t cipher[16], back[16];
    ASSERT_EQ(EncipherWithDataKey(16, cipher, plain, stored, 7, table), 0);
    ASSERT_EQ(DecipherWithDataKey(16, back, cipher, stored, 7, table), 0);
    EXPECT_EQ(Bytes(back, back + 16), Bytes(plain, plain + 16));

    // The same as RecoverDataKey + EncipherData with the storage IV.
    SecureBytes key;
    ASSERT_EQ(RecoverDataKey(stored, key, 7, table), 0);
    std::uint8_t again[16];
    int32_t n = 16;
    ASSERT_EQ(
        EncipherData(key.data(), &n, plain, again, kKeyModeTwoKey, kChainCbc, kPadPkcs5, StorageIV().data()),
        0);
    EXPECT_EQ(Bytes(again, again + 16), Bytes(cipher, cipher + 16));
  }
  std::uint8_t stored[kDataKeySize];
  // Table index 4 is refused with kCipherMissing.
  EXPECT_EQ(CreateDataKey(stored, 0, 4), kCipherMissing);
}

TEST(Protect, ReadWholeFile) {
  testing_support::TempDir dir;
  RecordingUi ui;
  // Starts at 99 so the test can see the empty read set it to zero.
  std::size_t length = 99;
  SecureBytes buffer;

  // The directory name is non-ASCII, so the message check also covers the path's conversion to
  // wide text.
  const std::string empty = dir.File("empty"), data = dir.File("data.bin"), locked = dir.File("鎖");
  std::ofstream(empty).close();
  std::ofstream(data, std::ios::binary) << "hello";
  ::mkdir(locked.c_str(), 0700);

  EXPECT_EQ(ReadWholeFile(empty, length, buffer, ui), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(buffer.empty());
  // A missing file also returns 0 and shows no message; only the read failure below reports one.
  EXPECT_EQ(ReadWholeFile(dir.File("absent"), length, buffer, ui), 0);
  EXPECT_TRUE(ui.messages.empty());

  ASSERT_EQ(ReadWholeFile(data, length, buffer, ui), 0);
  EXPECT_EQ(length, 5u);
  // The buffer holds 64 bytes past the content, and the byte right after "hello" is zero.
  ASSERT_EQ(buffer.size(), 5u + 64u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 6), std::string("hello\0", 6));

  // A directory opens but cannot be read.
  EXPECT_EQ(ReadWholeFile(locked, length, buffer, ui), 1);
  // A failed read resets the length to 0 and shows exactly one message, with the file's path
  // inside it.
  EXPECT_EQ(length, 0u);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_TRUE(ui.messages[0].starts_with(u"檔案/"));
  EXPECT_TRUE(ui.messages[0].ends_with(u"/鎖 無法讀取"));
}

}  // namespace
}  // namespace varnok64
