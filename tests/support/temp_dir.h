/*
 * Creates a new directory under the system temporary directory with mkdtemp and deletes it with
 * all its contents in the destructor. File joins a name onto its path. Copying is disabled, so
 * only one object ever removes the directory.
 */
#pragma once
// A private directory under the system's temporary directory, removed with
// everything in it when the object goes.

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace varnok64::testing {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "varnok64") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so on success pattern holds the created
    // path; on failure the constructor throws with errno.
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::filesystem::filesystem_error("cannot make a temporary directory", pattern,
                                              std::error_code(errno, std::generic_category()));
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace varnok64::testing
