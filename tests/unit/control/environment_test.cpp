// Environment queries: version text, installation kind, locale kind, the
// font-size settings file, and the registration in the registry stand-in.

#include "control/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "control/dispatch.h"
#include "control/registration.h"
#include "control/registry_file.h"
#include "support/temp_dir.h"

namespace varnok64 {
namespace {

namespace fs = std::filesystem;

class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::uint32_t seconds) : now_(std::chrono::seconds(seconds)) {}
  std::chrono::system_clock::time_point Now() override { return now_; }
  void Sleep(std::chrono::milliseconds) override {}

 private:
  std::chrono::system_clock::time_point now_;
};

EnvLookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

using TempDir = testing::TempDir;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// ---- Version ------------------------------------------------------------------

TEST(ApiVersion, NormalisesCommasAndStops) {
  const std::pair<std::string_view, std::u16string_view> cases[] = {
      {"1, 0, 1, 3", u"Version 1.0.1.3 "},
      {"1.0.1.3", u"Version 1.0.1.3 "},
      {"1,0,1,3  \t", u"Version 1.0.1.3 "},
      {"1.0, 1", u"Version 1.0.1 "},  // the comma wins over the stop
      {"13", u"Version  "},
      {"", u"Version  "},
      {"2.", u"Version 2. "},
  };
  for (auto [raw, expected] : cases) EXPECT_EQ(FormatAPIVersion(raw), expected) << raw;
}

TEST(ApiVersion, MethodReturnsTheBuildVersionEveryTime) {
  CVarnok64Ctrl ctrl;
  auto first = Invoke(ctrl, FindMethod("GetAPIVersion")->dispid, {});
  ASSERT_EQ(first.error, DispatchError::None);
  EXPECT_EQ(std::get<WString>(first.value), u"Version 1.0.1.3 ");
  EXPECT_EQ(&APIVersionText(), &APIVersionText());
}

// ---- Installation kind --------------------------------------------------------------

TEST(InstallWay, FromTheRegisteredServerFile) {
  const std::string control =
      "HKEY_CLASSES_ROOT\\CLSID\\{5B1E7C20-9A44-4C1D-8E0F-3A6B2D9C4E71}\\InprocServer32";
  const std::string sibling =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{7E3F0A58-1C2B-4D6E-9F80-B4C5D6E7F812}\\InprocServer32";
  const std::string dl = "/home/u/.local/share/varnok64/Downloaded Program Files";
  struct Case {
    const char* what;
    std::string key;
    std::optional<std::string> server;
    int32_t expected;
  } cases[] = {
      {"installed elsewhere", control, "/usr/bin/varnok64-host", 1},
      {"inside the download folder", control, dl + "/varnok64-host", 0},
      {"a sibling folder that shares the prefix", control, dl + " Old/varnok64-host", 1},
      {"key without a default value", control, std::nullopt, 0},
      {"no registration", "HKEY_CLASSES_ROOT\\Other", "/usr/bin/x", 0},
      {"only the sibling control, outside", sibling, "/opt/other/lib.so", 1},
      {"only the sibling control, inside", sibling, dl + "/lib.so", 0},
  };
  for (const Case& c : cases) {
    RegistryFile reg;
    reg.CreateKey(c.key);
    if (c.server) reg.SetValue(c.key, "@", *c.server);
    EXPECT_EQ(InstallWay(reg, dl), c.expected) << c.what;
  }
}

TEST(InstallWay, ReadsTheRegistryFileAfterRegistration) {
  TempDir dir;
  std::string registry = dir.path() + "/registry.reg";
  auto env = Env({{"VARNOK64_REGISTRY", registry}, {"VARNOK64_DOWNLOAD_DIR", dir.path() + "/dl"}});
  EXPECT_EQ(InstallWay(env), 0);  // nothing registered
  RegistryCategoryManager manager;
  ASSERT_EQ(DllRegisterServer(registry, "/usr/bin/varnok64-host", &manager), kSelfRegOk);
  EXPECT_EQ(InstallWay(env), 1);
  ASSERT_EQ(DllRegisterServer(registry, dir.path() + "/dl/varnok64-host", &manager), kSelfRegOk);
  EXPECT_EQ(InstallWay(env), 0);
  Put(registry, "garbage without a key\n");
  EXPECT_EQ(InstallWay(env), 0);
}

// ---- Locale -------------------------------------------------------------------------

TEST(LocaleType, TraditionalChineseForTaiwanOnly) {
  struct Case {
    std::map<std::string, std::string> env;
    int32_t expected;
  } cases[] = {
      {{{"LANG", "zh_TW.UTF-8"}}, 0},
      {{{"LANG", "zh_TW"}}, 0},
      {{{"LANG", "zh_tw.big5"}}, 0},
      {{{"LANG", "zh_TW.UTF-8@stroke"}}, 0},
      {{{"LANG", "zh_CN.UTF-8"}}, 1},
      {{{"LANG", "zh_HK.UTF-8"}}, 1},
      {{{"LANG", "en_US.UTF-8"}}, 1},
      {{{"LANG", "C"}}, 1},
      {{}, 1},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "zh_TW.UTF-8"}}, 1},  // LC_ALL wins
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "zh_TW.UTF-8"}, {"LANG", "C"}}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleType(Env(c.env)), c.expected) << (c.env.empty() ? "" : c.env.begin()->second);
  }
}

// ---- Font-size settings ------------------------------------------------------------------

class FontSize : public ::testing::Test {
 protected:
  TempDir dir;
  EnvLookup env = Env({{"XDG_CONFIG_HOME", dir.path()}});
  std::string file = dir.path() + "/QMTB/fontsize.ini";
  FixedClock clock{0x1234abcd};

  int32_t Read(int index, int32_t& value) { return ReadFontSizeSetting(env, index, value); }
};

TEST_F(FontSize, ReadFailuresGiveZero) {
  int32_t value = 7;
  EXPECT_EQ(Read(kFontSizeTransDeal, value), kFontSizeNoFile);
  EXPECT_EQ(value, 0);
  Put(file, "");
  value = 7;
  EXPECT_EQ(Read(kFontSizeTransCom, value), kFontSizeEmptyFile);
  EXPECT_EQ(value, 0);
  value = 7;
  EXPECT_EQ(ReadFontSizeSetting(Env({}), 0, value), kFontSizeNoFolder);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(WriteFontSizeSetting(Env({}), clock, 1, 0), kFontSizeNoFolder);
}

TEST_F(FontSize, ReadsThePositionsOfTheStoredText) {
  struct Case {
    std::string content;
    int32_t deal, com, oth;
  } cases[] = {
      {"[Settings]\nService=xx1x2x0xxx\n", 1, 2, 0},
      {"[Settings]\nService=xx2x0x1xxx\n", 2, 0, 1},
      {"[settings]\r\n service = \"xx1x1x1xxx\" \r\n", 1, 1, 1},
      {"[Settings]\nService=xx9x3x/xxx\n", 0, 0, 0},  // above 2 and below '0' read as 0
      {"[Other]\nService=xx1x1x1xxx\n", 2, 0, 0},     // the default 01234507890
      {"[Settings]\nService=ab\n", 0, 0, 0},          // too short for the positions
  };
  for (const Case& c : cases) {
    Put(file, c.content);
    int32_t deal = -1, com = -1, oth = -1;
    EXPECT_EQ(Read(kFontSizeTransDeal, deal), kFontSizeOk);
    EXPECT_EQ(Read(kFontSizeTransCom, com), kFontSizeOk);
    EXPECT_EQ(Read(kFontSizeTransOth, oth), kFontSizeOk);
    EXPECT_EQ(std::tuple(deal, com, oth), std::tuple(c.deal, c.com, c.oth)) << c.content;
  }
}

TEST_F(FontSize, WritesIntoTheStoredTextOrAFreshOne) {
  struct Case {
    std::optional<std::string> before;
    int32_t value;
    int index;
    std::string service;
  } cases[] = {
      // the default (11 characters) with the digit at position 4 changed
      {std::nullopt, 1, kFontSizeTransCom, "01231507890"},
      // ten characters stay ten
      {"[Settings]\nService=abcdefghij\n", 2, kFontSizeTransOth, "abcdef2hij"},
      // fresh text: "%09x" of the clock (01234abcd), the digit at 2, character 9 = character 3
      {"[Settings]\nService=abc\n", 0, kFontSizeTransDeal, "01034abcd3"},
      // a value outside 0 to 2 is stored as 0
      {"[Settings]\nService=abcdefghij\n", 9, kFontSizeTransDeal, "ab0defghij"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove_all(dir.path() + "/QMTB", ec);
    if (c.before) Put(file, *c.before);
    ASSERT_EQ(WriteFontSizeSetting(env, clock, c.value, c.index), kFontSizeOk);
    EXPECT_EQ(IniText(Slurp(file)).Get("Settings", "Service"), c.service) << c.before.value_or("(no file)");
  }
}

TEST_F(FontSize, WriteKeepsOtherLinesAndReplacesAFileNamedLikeTheFolder) {
  Put(dir.path() + "/QMTB", "not a folder");
  ASSERT_EQ(WriteFontSizeSetting(env, clock, 2, kFontSizeTransCom), kFontSizeOk);
  int32_t value = 0;
  EXPECT_EQ(Read(kFontSizeTransCom, value), kFontSizeOk);
  EXPECT_EQ(value, 2);

  Put(file, "; mine\r\n[Other]\r\nA=1\r\n[Settings]\r\nZoom=3\r\nService=0000000000\r\n[Tail]\r\nB=2\r\n");
  ASSERT_EQ(WriteFontSizeSetting(env, clock, 1, kFontSizeTransDeal), kFontSizeOk);
  EXPECT_EQ(Slurp(file),
            "; mine\r\n[Other]\r\nA=1\r\n[Settings]\r\nZoom=3\r\nService=0010000000\r\n[Tail]\r\nB=2\r\n");
}

TEST_F(FontSize, WriteFailureIsReported) {
  // The configuration folder is a file: the settings folder cannot be made.
  Put(dir.path() + "/config", "");
  EXPECT_EQ(WriteFontSizeSetting(Env({{"XDG_CONFIG_HOME", dir.path() + "/config"}}), clock, 1, 0),
            kFontSizeWriteFailed);
}

// ---- INI text ------------------------------------------------------------------------------

TEST(IniText, AddsMissingKeysAndSections) {
  IniText ini("[Settings]\nA=1\n\n[B]\nC=2");
  ini.Set("settings", "New", "x");
  ini.Set("B", "D", "y");
  ini.Set("Fresh", "K", "v");
  EXPECT_EQ(ini.Text(), "[Settings]\nA=1\nNew=x\n\n[B]\nC=2\nD=y\n[Fresh]\nK=v\n");
  EXPECT_EQ(ini.Get("SETTINGS", "new"), "x");
  EXPECT_EQ(ini.Get("B", "A"), std::nullopt);
}

// ---- Registration ----------------------------------------------------------------------------

class FailingCategories final : public CategoryManager {
 public:
  bool RegisterCategory(RegistryFile&, std::string_view, std::string_view) override { return false; }
  bool RegisterClassImplements(RegistryFile&, std::string_view, std::string_view) override { return false; }
};

TEST(Registration, WritesTheClassesAndCategoriesAndLeavesCategoriesOnRemoval) {
  TempDir dir;
  std::string path = dir.path() + "/reg/registry.reg";
  const std::string clsid = "HKEY_CLASSES_ROOT\\CLSID\\{5B1E7C20-9A44-4C1D-8E0F-3A6B2D9C4E71}";
  const std::string scripting =
      "HKEY_CLASSES_ROOT\\Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
  RegistryCategoryManager manager;
  ASSERT_EQ(DllRegisterServer(path, "/usr/bin/varnok64-host", &manager), kSelfRegOk);
  RegistryFile reg;
  ASSERT_TRUE(reg.Load(path));
  EXPECT_EQ(reg.GetValue(clsid + "\\InprocServer32"), "/usr/bin/varnok64-host");
  EXPECT_EQ(reg.GetValue(clsid + "\\InprocServer32", "threadingmodel"), "Apartment");
  EXPECT_EQ(reg.GetValue(clsid + "\\MiscStatus\\1"), "131473");
  EXPECT_EQ(reg.GetValue("HKEY_CLASSES_ROOT\\Varnok64.Varnok64Ctrl.1\\CLSID"),
            "{5B1E7C20-9A44-4C1D-8E0F-3A6B2D9C4E71}");
  EXPECT_EQ(reg.GetValue("HKEY_CLASSES_ROOT\\TypeLib\\{2C9D4E61-7A3B-48F0-B1C2-D3E4F5A6B7C8}\\1.0"),
            "Varnok64Lib");
  EXPECT_EQ(reg.GetValue(scripting, "409"), "Controls that are safely scriptable");
  EXPECT_TRUE(reg.KeyExists(clsid + "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"));

  ASSERT_EQ(DllUnregisterServer(path), kSelfRegOk);
  ASSERT_TRUE(reg.Load(path));
  EXPECT_FALSE(reg.KeyExists(clsid));
  EXPECT_FALSE(reg.KeyExists("HKEY_CLASSES_ROOT\\Varnok64.Varnok64Ctrl.1"));
  EXPECT_FALSE(reg.KeyExists("HKEY_CLASSES_ROOT\\TypeLib\\{2C9D4E61-7A3B-48F0-B1C2-D3E4F5A6B7C8}"));
  EXPECT_EQ(reg.GetValue(scripting, "409"), "Controls that are safely scriptable");
}

TEST(Registration, WithoutCategoriesManagerAndOnUnwritableFiles) {
  TempDir dir;
  std::string path = dir.path() + "/registry.reg";
  FailingCategories failing;
  ASSERT_EQ(DllRegisterServer(path, "/usr/bin/varnok64-host", &failing), kSelfRegOk);
  RegistryFile reg;
  ASSERT_TRUE(reg.Load(path));
  EXPECT_TRUE(
      reg.KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{5B1E7C20-9A44-4C1D-8E0F-3A6B2D9C4E71}\\InprocServer32"));
  EXPECT_FALSE(reg.KeyExists("HKEY_CLASSES_ROOT\\Component Categories"));

  // A registry file that cannot be read stays as it is, and no class is registered.
  Put(path, "[broken\n");
  EXPECT_EQ(DllRegisterServer(path, "/usr/bin/varnok64-host", &failing), kSelfRegTypeLib);
  EXPECT_EQ(Slurp(path), "[broken\n");
  EXPECT_EQ(DllUnregisterServer(path), kSelfRegTypeLib);
  // The type library step cannot write: nothing is registered.
  EXPECT_EQ(DllRegisterServer(dir.path() + "/registry.reg/inside", "/x", &failing), kSelfRegTypeLib);
}

TEST(RegistryFile, RefusesValuesThatWouldBreakTheFile) {
  RegistryFile reg;
  EXPECT_FALSE(reg.SetValue("HKEY_CLASSES_ROOT\\K", "@", "two\nlines"));
  EXPECT_FALSE(reg.SetValue("HKEY_CLASSES_ROOT\\K", "a=b", "v"));
  EXPECT_FALSE(reg.SetValue("HKEY_CLASSES_ROOT\\K]\n[X", "@", "v"));
  EXPECT_TRUE(reg.Keys().empty());
  EXPECT_TRUE(reg.SetValue("HKEY_CLASSES_ROOT\\K\\", "Name", "a=b; c"));
  EXPECT_EQ(reg.GetValue("hkey_classes_root\\k", "NAME"), "a=b; c");
}

}  // namespace
}  // namespace varnok64
