#pragma once
// What the control tells about the environment it runs in: its version text,
// how it was installed, whether the system speaks Traditional Chinese for
// Taiwan, and the customer's font sizes for the network transfer dialogs.
//
// Settings read from the process environment (each has a default):
//   VARNOK64_REGISTRY      the registry stand-in file (see registry_file.h)
//   VARNOK64_DOWNLOAD_DIR  the folder of controls a browser downloaded by itself;
//                          default $XDG_DATA_HOME/varnok64/Downloaded Program Files
//   LC_ALL, LC_MESSAGES, LANG   the locale (the first one that is set and not empty)
//   XDG_CONFIG_HOME, HOME  where QMTB/fontsize.ini lives

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/types.h"

namespace varnok64 {

class RegistryFile;

// Reads one environment variable; nullopt when it is not set. Tests inject
// their own; the product reads the process environment.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup ProcessEnvironment();

// ---- Version text ---------------------------------------------------------

// The version as the build states it (VARNOK64_VERSION).
std::string_view BuildVersion();

// Normalises a raw file version: trailing white space removed, the parts
// separated by commas (or, without a comma, by full stops) joined with full
// stops, leading white space of each later part dropped. A text without
// either separator gives an empty text.
std::string NormaliseVersion(std::string_view raw);

// "Version " + the normalised version + " ".
WString FormatAPIVersion(std::string_view raw);

// The control's version text, made from the build version once per process
// and returned unchanged afterwards.
const WString& APIVersionText();

// ---- Installation kind ----------------------------------------------------

// The folder of controls that a browser downloaded and installed by itself.
std::string DownloadFolder(const EnvLookup& env);

// 1 when the control's registered server file lies outside the download
// folder, 0 when it lies inside it or the registration cannot be read.
int32_t InstallWay(const RegistryFile& registry, std::string_view downloadFolder);

// The same from the registry stand-in and folder named by the environment.
int32_t InstallWay(const EnvLookup& env);

// ---- Locale kind ----------------------------------------------------------

// The Windows language identifier of the locale named by the environment as
// four hexadecimal digits ("0404" for zh_TW); empty when it has none.
std::string LocaleLanguageId(const EnvLookup& env);

// 0 when the language identifier is 0404, else 1.
int32_t LocaleType(const EnvLookup& env);

// ---- Font-size settings ---------------------------------------------------

// Result codes of the font-size settings.
inline constexpr int32_t kFontSizeOk = 0;
inline constexpr int32_t kFontSizeNoFolder = 100;     // no application-data folder
inline constexpr int32_t kFontSizeNoFile = 105;       // the settings file does not exist
inline constexpr int32_t kFontSizeEmptyFile = 106;    // the settings file is empty
inline constexpr int32_t kFontSizeWriteFailed = 107;  // the folder or file could not be written

// Settings indexes: the dialog whose font size a setting holds.
inline constexpr int kFontSizeTransDeal = 0;
inline constexpr int kFontSizeTransCom = 1;
inline constexpr int kFontSizeTransOth = 2;

// Value of Settings/Service when the file has none.
inline constexpr std::string_view kFontSizeDefault = "01234507890";

// $XDG_CONFIG_HOME/QMTB/fontsize.ini ($HOME/.config without XDG_CONFIG_HOME);
// nullopt when neither is set.
std::optional<std::string> FontSizeFolder(const EnvLookup& env);

// Reads the setting of `index` into value (0 to 2; 0 after every failure).
int32_t ReadFontSizeSetting(const EnvLookup& env, int index, int32_t& value);

// Writes value (0 to 2; anything else is stored as 0) for `index`.
int32_t WriteFontSizeSetting(const EnvLookup& env, Clock& clock, int32_t value, int index);

// ---- A small INI text -----------------------------------------------------

// Reads and rewrites the keys of an INI text in place, keeping every other
// line as it was. Section and key names compare without regard to ASCII case.
class IniText {
 public:
  explicit IniText(std::string text = {});
  // The value with white space and one pair of enclosing quotes removed.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Replaces the key's value, adding the key (and the section) when missing.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace varnok64
