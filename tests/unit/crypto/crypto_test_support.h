#pragma once
// Shared by the crypto tests: test keys made once per run, a private
// directory, and a key-material file put in place through the setting.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bank_side.h"
#include "base/types.h"
#include "support/temp_dir.h"

namespace varnok64::testing_support {

struct TestKeys {
  bank::PkeyPtr client;
  bank::PkeyPtr server;
};

// Two 1024-bit key pairs, generated once for the whole run.
inline const TestKeys& Keys() {
  static const TestKeys keys{bank::GenerateRsaKey(1024), bank::GenerateRsaKey(1024)};
  return keys;
}

using TempDir = ::varnok64::testing::TempDir;

// Writes a key-material file with the test keys and points
// VARNOK64_KEY_MATERIAL at it for the life of the object.
class KeyMaterialFixture {
 public:
  explicit KeyMaterialFixture(const std::vector<std::string>& allowList = {}) : path_(dir_.File("keys.bin")) {
    std::string error;
    EXPECT_TRUE(bank::WriteClientKeyMaterial(path_, Keys().client, Keys().server, allowList, error)) << error;
    ::setenv("VARNOK64_KEY_MATERIAL", path_.c_str(), 1);
  }
  ~KeyMaterialFixture() { ::unsetenv("VARNOK64_KEY_MATERIAL"); }
  const std::string& path() const { return path_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string path_;
};

inline WString W(const std::string& s) { return Widen(s); }

}  // namespace varnok64::testing_support
