#pragma once
// The registry stand-in: a text file of keys and string values in which the
// control's registration is written and from which GetInstallWay reads.
//
//   ; comment
//   [HKEY_CLASSES_ROOT\CLSID\{5B1E7C20-...}\InprocServer32]
//   @=/usr/bin/varnok64-host
//   ThreadingModel=Apartment
//
// A section is a key by its full path; "@" names the key's default value.
// Key paths and value names compare without regard to ASCII case, as the
// registry's do. Values are single lines: a value with a line break, or a
// name with '=', is refused when set. The file lives at $VARNOK64_REGISTRY,
// else $XDG_CONFIG_HOME/varnok64/registry.reg ($HOME/.config without
// XDG_CONFIG_HOME).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok64 {

class RegistryFile {
 public:
  RegistryFile() = default;

  // Reads the file; a missing file gives an empty registry (true), an
  // unreadable or malformed one false (and an empty registry).
  bool Load(const std::string& path);
  // Writes the whole registry atomically (temporary file and rename),
  // creating the folder when missing. False when it cannot be written.
  bool Save(const std::string& path) const;

  bool KeyExists(std::string_view key) const;
  // Creates the key (and nothing else); its parents need not exist.
  void CreateKey(std::string_view key);
  // Removes the key and every key below it.
  void DeleteTree(std::string_view key);
  // nullopt when the key or the value does not exist.
  std::optional<std::string> GetValue(std::string_view key, std::string_view name = "@") const;
  // Creates the key when missing. False (and nothing changed) for a value
  // that cannot be stored.
  bool SetValue(std::string_view key, std::string_view name, std::string_view value);

  // Every key, in file order.
  std::vector<std::string> Keys() const;

  static std::string DefaultPath(const char* registryEnv, const char* xdgConfigHome, const char* home);

 private:
  struct Key {
    std::string path;
    std::vector<std::pair<std::string, std::string>> values;
  };
  Key* Find(std::string_view key);
  const Key* Find(std::string_view key) const;
  std::vector<Key> keys_;
};

}  // namespace varnok64
