/*
 * Answers the control's environment queries: a normalised version text, whether the registered
 * server file lies outside the browser download folder, whether the locale is zh_TW, and
 * per-dialog font sizes kept as single digits in the Service value of an INI file. Every query
 * reads variables through an EnvLookup. IniText edits the INI file in memory, and the whole text
 * is written back through a temporary file.
 */
#include "control/environment.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "control/registry_file.h"
#include "control/varnok64_ctrl.h"

namespace varnok64 {
namespace {

namespace fs = std::filesystem;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// A variable that is set but empty counts as unset, so the next fallback is tried.
std::optional<std::string> NonEmpty(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (v && !v->empty()) return v;
  return std::nullopt;
}

constexpr std::string_view kControlServerKey =
    "HKEY_CLASSES_ROOT\\CLSID\\{5B1E7C20-9A44-4C1D-8E0F-3A6B2D9C4E71}\\InprocServer32";
constexpr std::string_view kSiblingServerKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{7E3F0A58-1C2B-4D6E-9F80-B4C5D6E7F812}\\InprocServer32";

std::string SettingsPath(const std::string& folder) { return folder + "/fontsize.ini"; }

// Index 0 reads character 2 of Service, index 1 character 4, and every other index, including 2,
// character 6.
std::size_t SettingPosition(int index) {
  if (index == kFontSizeTransDeal) return 2;
  if (index == kFontSizeTransCom) return 4;
  return 6;
}

// Reads Settings/Service as the dialogs see it: the default when missing, at
// most 31 characters.
std::string ReadService(const IniText& ini) {
  // A missing key gives the default; a longer value is cut, so only characters 0 to 30 are ever
  // looked at.
  std::string value = ini.Get("Settings", "Service").value_or(std::string(kFontSizeDefault));
  if (value.size() > 31) value.resize(31);
  return value;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteWhole(const std::string& path, const std::string& text) {
  // The text goes to a temporary file named after the process id, which is then renamed over the
  // target rather than written in place; on any failure the temporary file is removed.
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  std::error_code ec;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    out.flush();
    if (!out) {
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace

EnvLookup ProcessEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

// ---- Version text -----------------------------------------------------------

std::string_view BuildVersion() { return VARNOK64_VERSION; }

std::string NormaliseVersion(std::string_view raw) {
  std::string_view text = TrimRight(raw);
  char sep;
  if (text.find(',') != std::string_view::npos) {
    sep = ',';
  } else if (text.find('.') != std::string_view::npos) {
    sep = '.';
  } else {
    return {};
  }
  // Commas take precedence over full stops, so "1.0, 2" splits only at the comma and gives
  // "1.0.2".
  std::size_t at = text.find(sep);
  std::string out(text.substr(0, at));
  std::string_view rest = text.substr(at + 1);
  for (;;) {
    rest = TrimLeft(rest);
    at = rest.find(sep);
    out += '.';
    if (at == std::string_view::npos) {
      out += rest;
      return out;
    }
    out += rest.substr(0, at);
    rest = rest.substr(at + 1);
  }
}

WString FormatAPIVersion(std::string_view raw) { return Widen("Version " + NormaliseVersion(raw) + " "); }

const WString& APIVersionText() {
  static const WString text = FormatAPIVersion(BuildVersion());
  return text;
}

// ---- Installation kind --------------------------------------------------------

std::string DownloadFolder(const EnvLookup& env) {
  // An explicit folder wins; otherwise XDG_DATA_HOME, then HOME/.local/share, and with none of
  // them the empty result makes InstallWay return 0.
  if (auto dir = NonEmpty(env, "VARNOK64_DOWNLOAD_DIR")) return *dir;
  std::string data;
  if (auto xdg = NonEmpty(env, "XDG_DATA_HOME")) {
    data = *xdg;
  } else if (auto home = NonEmpty(env, "HOME")) {
    data = *home + "/.local/share";
  } else {
    return {};
  }
  return data + "/varnok64/Downloaded Program Files";
}

int32_t InstallWay(const RegistryFile& registry, std::string_view downloadFolder) {
  auto server = registry.GetValue(kControlServerKey);
  // The control's own key wins; the sibling key is read only when the control key is absent, and
  // with neither key the answer is 0.
  if (!registry.KeyExists(kControlServerKey)) {
    if (!registry.KeyExists(kSiblingServerKey)) return 0;
    server = registry.GetValue(kSiblingServerKey);
  }
  if (!server || downloadFolder.empty()) return 0;
  // Inside the folder: the folder's path followed by a separator.
  std::string folder(TrimRight(downloadFolder));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folder += '/';
  // Prefix match on the folder plus one separator, after trailing slashes are dropped: with folder
  // /d, /d/x.so is inside (0) but /dx.so is outside (1).
  return server->compare(0, folder.size(), folder) == 0 ? 0 : 1;
}

int32_t InstallWay(const EnvLookup& env) {
  auto registryEnv = env("VARNOK64_REGISTRY");
  auto xdg = env("XDG_CONFIG_HOME");
  auto home = env("HOME");
  std::string path = RegistryFile::DefaultPath(registryEnv ? registryEnv->c_str() : nullptr,
                                               xdg ? xdg->c_str() : nullptr, home ? home->c_str() : nullptr);
  RegistryFile registry;
  if (path.empty() || !registry.Load(path)) return 0;
  return InstallWay(registry, DownloadFolder(env));
}

// ---- Locale kind --------------------------------------------------------------

std::string LocaleLanguageId(const EnvLookup& env) {
  std::optional<std::string> locale;
  // The first set, non-empty variable decides, so LC_ALL hides LANG even when they name different
  // languages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = NonEmpty(env, name);
    if (locale) break;
  }
  if (!locale) return {};
  // language[_territory][.codeset][@modifier]
  std::string_view text = *locale;
  // Codeset and modifier are cut off first: "zh_TW.UTF-8" becomes "zh_TW" and matches, while "zh"
  // or "C" gives an empty identifier.
  text = text.substr(0, text.find_first_of(".@"));
  std::size_t underscore = text.find('_');
  if (underscore == std::string_view::npos) return {};
  if (EqualNoCase(text.substr(0, underscore), "zh") && EqualNoCase(text.substr(underscore + 1), "TW"))
    return "0404";
  return {};
}

int32_t LocaleType(const EnvLookup& env) { return EqualNoCase(LocaleLanguageId(env), "0404") ? 0 : 1; }

// ---- Font-size settings -------------------------------------------------------

std::optional<std::string> FontSizeFolder(const EnvLookup& env) {
  if (auto xdg = NonEmpty(env, "XDG_CONFIG_HOME")) return *xdg + "/QMTB";
  if (auto home = NonEmpty(env, "HOME")) return *home + "/.config/QMTB";
  return std::nullopt;
}

int32_t ReadFontSizeSetting(const EnvLookup& env, int index, int32_t& value) {
  value = 0;
  auto folder = FontSizeFolder(env);
  if (!folder) return kFontSizeNoFolder;
  std::string path = SettingsPath(*folder);
  std::error_code ec;
  // Checked in order: no folder gives 100, no file 105, and an empty or unsizable file 106; only
  // then is the file parsed.
  if (!fs::is_regular_file(path, ec)) return kFontSizeNoFile;
  if (fs::file_size(path, ec) == 0 || ec) return kFontSizeEmptyFile;
  std::string service = ReadService(IniText(ReadFile(path)));
  std::size_t pos = SettingPosition(index);
  // A value too short for the position, or a character other than '0' to
  // '2' (a hand-edited file), reads as 0.
  if (pos >= service.size()) return kFontSizeOk;
  // Example: with the default Service, index 0 reads '2' and gives 2, and index 1 reads '4' and
  // gives 0.
  int digit = service[pos] - '0';
  value = (digit >= 0 && digit <= 2) ? digit : 0;
  return kFontSizeOk;
}

int32_t WriteFontSizeSetting(const EnvLookup& env, Clock& clock, int32_t value, int index) {
  // Any value outside 0..2 is stored as '0', the same value the reader would turn it into.
  char digit = (value >= 0 && value <= 2) ? static_cast<char>('0' + value) : '0';
  std::size_t pos = SettingPosition(index);

  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.Now().time_since_epoch()).count();
  char buffer[16];
  // The fallback Service is the low 32 bits of the clock's seconds as nine hexadecimal digits,
  // with the digit placed and character 3 appended: 0x12345678 and value 1 at index 0 give
  // "011345678", then "0113456783".
  std::snprintf(buffer, sizeof buffer, "%09x", static_cast<unsigned>(static_cast<std::uint32_t>(seconds)));
  std::string fresh(buffer, 9);
  fresh[pos] = digit;
  fresh += fresh[3];

  auto folder = FontSizeFolder(env);
  if (!folder) return kFontSizeNoFolder;
  std::error_code ec;
  // A non-directory at the folder path, including a dangling symlink, is removed before the folder
  // is created.
  if (!fs::is_directory(*folder, ec)) {
    if (fs::exists(fs::symlink_status(*folder, ec))) fs::remove(*folder, ec);
    fs::create_directories(*folder, ec);
    if (ec) return kFontSizeWriteFailed;
  }
  std::string path = SettingsPath(*folder);
  IniText ini(fs::is_regular_file(path, ec) ? ReadFile(path) : std::string());
  std::string service = ReadService(ini);
  // A Service of ten or more characters, the default included, is edited at one position; a
  // shorter one is replaced whole by the fresh value.
  if (service.size() >= 10) {
    service[pos] = digit;
  } else {
    service = fresh;
  }
  ini.Set("Settings", "Service", service);
  return WriteWhole(path, ini.Text()) ? kFontSizeOk : kFontSizeWriteFailed;
}

// ---- INI text -----------------------------------------------------------------

IniText::IniText(std::string text) : text_(std::move(text)) {}

namespace {

struct IniLine {
  std::size_t begin;  // offset of the line
  std::size_t end;    // offset after the line's content (before \r\n)
  std::size_t next;   // offset of the next line
};

// Each line records where its content ends, before \n or \r\n, and where the next line begins; an
// empty text gives no lines.
std::vector<IniLine> SplitLines(const std::string& text) {
  std::vector<IniLine> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::size_t next = nl == std::string::npos ? text.size() : nl + 1;
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    if (end > at && text[end - 1] == '\r') --end;
    lines.push_back({at, end, next});
    at = next;
  }
  return lines;
}

// The section a line opens, or nullopt.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  // After trimming, the line must start with [ and contain a ]; text after the ] is ignored and
  // the name is trimmed, so "[ Settings ] x" opens Settings.
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

}  // namespace

std::optional<std::string> IniText::Get(std::string_view section, std::string_view key) const {
  bool inSection = false;
  // Every section with the name is searched, and the first matching key in file order wins.
  for (const IniLine& l : SplitLines(text_)) {
    std::string_view line(text_.data() + l.begin, l.end - l.begin);
    if (auto s = SectionOf(line)) {
      inSection = EqualNoCase(*s, section);
      continue;
    }
    if (!inSection) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || !EqualNoCase(Trim(line.substr(0, eq)), key)) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    // Only a value that starts and ends with the same quote, single or double, loses that one
    // pair; mixed quotes are kept.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

void IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string eol = text_.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string entry = std::string(key) + "=" + std::string(value);
  bool inSection = false;
  std::optional<std::size_t> insertAt;  // after the last line of the section
  for (const IniLine& l : SplitLines(text_)) {
    std::string_view line(text_.data() + l.begin, l.end - l.begin);
    if (auto s = SectionOf(line)) {
      // Only the first section with the name is edited; the scan stops at the next section header.
      if (inSection) break;
      inSection = EqualNoCase(*s, section);
      if (inSection) insertAt = l.next;
      continue;
    }
    if (!inSection) continue;
    std::size_t eq = line.find('=');
    if (eq != std::string_view::npos && EqualNoCase(Trim(line.substr(0, eq)), key)) {
      text_.replace(l.begin, l.end - l.begin, entry);
      return;
    }
    // Blank lines are skipped, so a new key goes right after the section's last non-blank line,
    // ahead of the blank lines before the next section.
    if (!Trim(line).empty()) insertAt = l.next;
  }
  if (insertAt) {
    std::string add;
    // When the insertion point follows a last line without a newline, a line ending is added
    // first.
    if (*insertAt > 0 && text_[*insertAt - 1] != '\n') add = eol;
    add += entry;
    add += eol;
    text_.insert(*insertAt, add);
    return;
  }
  // With no such section, the section and entry are appended at the end, after closing an
  // unterminated last line.
  if (!text_.empty() && text_.back() != '\n') text_ += eol;
  text_ += '[';
  text_ += section;
  text_ += ']';
  text_ += eol;
  text_ += entry;
  text_ += eol;
}

// ---- The methods ----------------------------------------------------------------

Bstr CVarnok64Ctrl::GetAPIVersion() { return APIVersionText(); }

// Each call rereads the environment and the registry file; nothing is cached.
int32_t CVarnok64Ctrl::GetInstallWay() { return InstallWay(ProcessEnvironment()); }

int32_t CVarnok64Ctrl::GetLocaleType() { return LocaleType(ProcessEnvironment()); }

}  // namespace varnok64
