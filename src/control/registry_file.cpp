/*
 * Holds the registry as a vector of keys, each with its full path and its name/value pairs, kept
 * in file order. Load parses a text file of "[key]" sections and "name=value" lines into that
 * vector, and Save writes the whole vector back as one file. Lookups compare case-insensitively
 * after dropping trailing backslashes, and a key's children are found by path prefix. Every search
 * is linear.
 */
#include "control/registry_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace varnok64 {
namespace {

// Only ASCII A to Z are folded; any other byte, including each byte of a UTF-8 sequence, must
// match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  // Comparing sizes first keeps std::equal from reading past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// "a\b\" and "a\b" name the same key.
std::string_view TrimKey(std::string_view key) {
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return key;
}

// Save writes one line per value, so a CR or LF would split a value into a line that Load reads as
// a new entry or rejects.
bool StorableText(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

// An empty string counts as unset. With all three unset the result is empty, so callers must test
// for that. Example: xdgConfigHome "/c" gives "/c/varnok64/registry.reg".
std::string RegistryFile::DefaultPath(const char* registryEnv, const char* xdgConfigHome, const char* home) {
  if (registryEnv != nullptr && *registryEnv != '\0') return registryEnv;
  if (xdgConfigHome != nullptr && *xdgConfigHome != '\0')
    return std::string(xdgConfigHome) + "/varnok64/registry.reg";
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/varnok64/registry.reg";
  return {};
}

// Clearing first means a failed load never leaves keys from an earlier load.
bool RegistryFile::Load(const std::string& path) {
  keys_.clear();
  std::error_code ec;
  // A missing file gives true, but if exists() itself fails, ec is set and the result is false.
  if (!std::filesystem::exists(path, ec)) return !ec;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  Key* current = nullptr;
  while (std::getline(in, line)) {
    // Dropping a trailing CR lets files with CRLF line ends parse the same as LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // "[]" has size 2 and is refused, while "[a]" passes. Any malformed line empties the
      // registry and fails the whole load.
      if (line.back() != ']' || line.size() < 3) {
        keys_.clear();
        return false;
      }
      // "[a\\]" trims to "a". "[\\]" trims to empty, so CreateKey does nothing, current becomes
      // null and the next value line fails the load.
      std::string_view name = TrimKey(std::string_view(line).substr(1, line.size() - 2));
      // A repeated header, in any case, finds the first key, so its values are appended to that
      // key.
      CreateKey(name);
      current = Find(name);
      continue;
    }
    std::size_t eq = line.find('=');
    // A value line before any section, without '=', or with an empty name fails. The split is at
    // the first '=', so values may contain '='.
    if (current == nullptr || eq == std::string::npos || eq == 0) {
      keys_.clear();
      return false;
    }
    // Duplicate names in one key are kept as they are read; GetValue and SetValue act on the
    // first.
    current->values.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return true;
}

bool RegistryFile::Save(const std::string& path) const {
  std::error_code ec;
  std::filesystem::path target(path);
  // An existing folder sets no error; a failure to create one does.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return false;
  std::ostringstream out;
  out << "; Varnok64 registry stand-in\n";
  for (const Key& key : keys_) {
    out << '[' << key.path << "]\n";
    for (const auto& [name, value] : key.values) out << name << '=' << value << '\n';
  }
  // The pid suffix keeps two processes from writing the same temporary file.
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << out.str();
    // Flushing before the state check surfaces write errors before the rename; the stream is
    // closed at the end of this scope.
    file.flush();
    if (!file) {
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  // On POSIX, rename replaces the target in one step, so readers see either the old file or the
  // new one.
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

RegistryFile::Key* RegistryFile::Find(std::string_view key) {
  key = TrimKey(key);
  auto it = std::find_if(keys_.begin(), keys_.end(), [&](const Key& k) { return EqualNoCase(k.path, key); });
  return it == keys_.end() ? nullptr : &*it;
}

const RegistryFile::Key* RegistryFile::Find(std::string_view key) const {
  // The const overload reuses the non-const search, which modifies nothing.
  return const_cast<RegistryFile*>(this)->Find(key);
}

bool RegistryFile::KeyExists(std::string_view key) const {
  if (Find(key) != nullptr) return true;
  // A key exists as well when some key below it does.
  std::string prefix(TrimKey(key));
  // The trailing backslash keeps "a\b" from treating "a\bc" as a child. Example: "A" exists when
  // only "a\x" is stored.
  prefix += '\\';
  return std::any_of(keys_.begin(), keys_.end(), [&](const Key& k) {
    return k.path.size() > prefix.size() &&
           EqualNoCase(std::string_view(k.path).substr(0, prefix.size()), prefix);
  });
}

// A key that is empty after trimming is ignored, and no parent keys are created.
void RegistryFile::CreateKey(std::string_view key) {
  key = TrimKey(key);
  if (key.empty() || Find(key) != nullptr) return;
  keys_.push_back(Key{std::string(key), {}});
}

void RegistryFile::DeleteTree(std::string_view key) {
  std::string path(TrimKey(key));
  std::string prefix = path + '\\';
  // "a" removes "a" and "a\b" but not "ab".
  std::erase_if(keys_, [&](const Key& k) {
    return EqualNoCase(k.path, path) ||
           (k.path.size() > prefix.size() &&
            EqualNoCase(std::string_view(k.path).substr(0, prefix.size()), prefix));
  });
}

std::optional<std::string> RegistryFile::GetValue(std::string_view key, std::string_view name) const {
  const Key* k = Find(key);
  if (k == nullptr) return std::nullopt;
  for (const auto& [n, v] : k->values) {
    if (EqualNoCase(n, name)) return v;
  }
  return std::nullopt;
}

bool RegistryFile::SetValue(std::string_view key, std::string_view name, std::string_view value) {
  // Every check runs before any change. A name starting with '[', ';' or '#' would read back as a
  // header or a comment, and brackets in a key would break its header line.
  if (TrimKey(key).empty() || name.empty() || !StorableText(value) || !StorableText(name) ||
      name.find('=') != std::string_view::npos || name.front() == '[' || name.front() == ';' ||
      name.front() == '#' || key.find_first_of("[]\r\n") != std::string_view::npos) {
    return false;
  }
  // The checks above ensure the trimmed key is non-empty, so Find below returns the key just
  // created or found.
  CreateKey(key);
  Key* k = Find(key);
  // An existing name is replaced in place and keeps the case it was first stored with.
  for (auto& [n, v] : k->values) {
    if (EqualNoCase(n, name)) {
      v = value;
      return true;
    }
  }
  k->values.emplace_back(std::string(name), std::string(value));
  return true;
}

std::vector<std::string> RegistryFile::Keys() const {
  std::vector<std::string> out;
  out.reserve(keys_.size());
  for (const Key& k : keys_) out.push_back(k.path);
  return out;
}

}  // namespace varnok64
