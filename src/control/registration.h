#pragma once
// Registration of the control in the registry stand-in (registry_file.h): the
// type library, the control class with its ProgID, the property page, and the
// two "safe" component categories.

#include <cstdint>
#include <string>
#include <string_view>

#include "control/registry_file.h"

namespace varnok64 {

inline constexpr std::uint32_t kSelfRegOk = 0;
inline constexpr std::uint32_t kSelfRegTypeLib = 0x80040200;  // SELFREG_E_TYPELIB
inline constexpr std::uint32_t kSelfRegClass = 0x80040201;    // SELFREG_E_CLASS

inline constexpr std::string_view kCatidSafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr std::string_view kCatidSafeForInitializing = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr std::string_view kPropPageClsid = "{4A7C1E92-3B5D-4F60-8A1B-2C3D4E5F6071}";

// The component categories manager. Creating a category or marking a class
// as implementing it may fail; registration then goes on without it.
class CategoryManager {
 public:
  virtual ~CategoryManager() = default;
  // Creates the category with its description for locale 1033 (0x409).
  virtual bool RegisterCategory(RegistryFile& registry, std::string_view catid,
                                std::string_view description) = 0;
  virtual bool RegisterClassImplements(RegistryFile& registry, std::string_view clsid,
                                       std::string_view catid) = 0;
};

// The manager that writes the categories into the registry stand-in.
class RegistryCategoryManager final : public CategoryManager {
 public:
  bool RegisterCategory(RegistryFile& registry, std::string_view catid,
                        std::string_view description) override;
  bool RegisterClassImplements(RegistryFile& registry, std::string_view clsid,
                               std::string_view catid) override;
};

// Registers the type library, then the classes (the server file is
// serverPath), then the categories (only with a manager). The registry file
// is read first and written after each step; a file that cannot be read is
// left untouched and reported as a type library failure.
std::uint32_t DllRegisterServer(const std::string& registryPath, const std::string& serverPath,
                                CategoryManager* manager);

// Removes the type library and the classes; the category entries stay.
std::uint32_t DllUnregisterServer(const std::string& registryPath);

}  // namespace varnok64
