/*
 * Tests the key-material file. It covers ProtectingKey's result for a fixed 8-byte constant, a
 * full round trip through KeyMaterialFixture (allow-list decipherment, key load, wipe and direct
 * read), and the fallbacks for an absent, truncated or world-writable file. Each test selects its
 * file through VARNOK64_KEY_MATERIAL, which the fixture sets on construction and unsets on
 * destruction.
 */
#include "crypto/key_material.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "crypto/rsa.h"
#include "crypto_test_support.h"

namespace varnok64 {
namespace {

using testing_support::KeyMaterialFixture;
using testing_support::Keys;

// The entries joined by '|'.
std::string ListText(std::span<const std::uint8_t> list) {
  // Walks zero-terminated entries and stops at an empty entry or at the end of the span. The inner
  // loop copies one entry, and ++pos steps over its terminator.
  std::string text;
  for (std::size_t pos = 0; pos < list.size() && list[pos] != 0;) {
    if (!text.empty()) text.push_back('|');
    while (pos < list.size() && list[pos] != 0) text.push_back(static_cast<char>(list[pos++]));
    ++pos;
  }
  return text;
}

TEST(KeyMaterial, ProtectingKeyShiftsAndRotatesTheConstant) {
  const std::array<std::uint8_t, 8> constant = {0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09};
  const SecureBytes key = ProtectingKey(constant);
  // The derived key is compared as upper-case hex against a fixed expected value.
  EXPECT_EQ(bank::ToHex(key.data(), key.size()), "4081018202830384020406080A0C0E13");
}

TEST(KeyMaterial, FileRoundTripLoadAndWipe) {
  KeyMaterialFixture fixture({"https://atm.bank.example/", "https://web.bank.example"});
  std::array<std::uint8_t, kHostAllowListSize> list{};
  // The list is read from the file that VARNOK64_KEY_MATERIAL names and is stored as
  // zero-terminated entries.
  DecipherHostAllowList(list);
  EXPECT_EQ(ListText(list), "https://atm.bank.example/|https://web.bank.example");

  LoadKeyMaterial();
  const SecureBytes priv = bank::PrivateKeyDer(Keys().client);
  const Bytes pub = bank::PublicKeyDer(Keys().server);
  EXPECT_TRUE(std::ranges::equal(ClientPrivateKeyDer(), priv.span()));
  EXPECT_TRUE(std::ranges::equal(ServerPublicKeyDer(), pub));
  // The raw pointer is kept so that, after the wipe, the old buffer can be checked to be all zero
  // over kClientPrivateKeySize bytes.
  const std::uint8_t* raw = ClientPrivateKeyDer().data();
  WipeKeyMaterial();
  EXPECT_TRUE(ClientPrivateKeyDer().empty());
  EXPECT_TRUE(ServerPublicKeyDer().empty());
  EXPECT_TRUE(std::all_of(raw, raw + kClientPrivateKeySize, [](std::uint8_t b) { return b == 0; }));

  KeyMaterialContents read;
  // ReadKeyMaterial reads by path, so the file is checked again after the in-memory keys were
  // wiped.
  ASSERT_EQ(ReadKeyMaterial(fixture.path(), read), KeyMaterialStatus::Ok);
  EXPECT_EQ(read.allowList,
            (std::vector<std::string>{"https://atm.bank.example/", "https://web.bank.example"}));
  EXPECT_EQ(read.serverPublicKey, pub);
}

// A missing file leaves the list empty (every page allowed) and the keys
// absent; a damaged or unsafely writable file refuses every page.
TEST(KeyMaterial, MissingDamagedAndUnsafeFiles) {
  KeyMaterialFixture fixture({"https://atm.bank.example/"});
  std::array<std::uint8_t, kHostAllowListSize> list{};
  const std::uint8_t eight[8] = {};
  Bytes out;

  ::setenv("VARNOK64_KEY_MATERIAL", fixture.dir().File("absent.bin").c_str(), 1);
  DecipherHostAllowList(list);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(RSAPublicEncrypt8(eight, out), kRsaNoKey);

  const std::string damaged = fixture.dir().File("damaged.bin");
  {
    std::ifstream in(fixture.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.pop_back();  // the allow list's item runs past the end
    std::ofstream(damaged, std::ios::binary) << bytes;
    ::chmod(damaged.c_str(), 0600);
  }
  // Both the truncated copy and the original made mode 0666 must yield a refusing list that starts
  // with '!' and runs past 128 characters.
  for (const auto& [path, mode] : {std::pair{damaged, 0600}, std::pair{fixture.path(), 0666}}) {
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
    ::setenv("VARNOK64_KEY_MATERIAL", path.c_str(), 1);
    DecipherHostAllowList(list);
    EXPECT_GT(ListText(list).size(), 128u) << path;
    EXPECT_EQ(list[0], '!');
  }
  EXPECT_EQ(RSAPublicEncrypt8(eight, out), kRsaNoKey);  // the 0666 file is not used
}

}  // namespace
}  // namespace varnok64
