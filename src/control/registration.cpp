/*
 * Writes and removes the control's COM registration in a registry that is loaded from a file and
 * saved back to it. DllRegisterServer registers the type library and both interfaces and saves;
 * then it adds the control class, ProgID and property page and saves again; then, only when a
 * category manager is given, it adds the scripting and initialising categories. Each stage reports
 * failure with its own status code. Every key and value is taken from TypeLibrary, so registration
 * stays in step with the method table. DllUnregisterServer deletes the same trees in two stages,
 * each saved.
 */
#include "control/registration.h"

#include <filesystem>

#include "control/method_table.h"

namespace varnok64 {
namespace {

constexpr std::string_view kClassesRoot = "HKEY_CLASSES_ROOT\\";
// The standard proxy of dispatch interfaces.
constexpr std::string_view kDispatchProxy = "{00020420-0000-0000-C000-000000000046}";
constexpr std::string_view kPropPageProgId = "Varnok64.Varnok64PropPage.1";

std::string Key(std::initializer_list<std::string_view> parts) {
  // The trailing backslash of kClassesRoot is dropped and one is put before each part. Example:
  // Key({"CLSID", "X"}) gives HKEY_CLASSES_ROOT\CLSID\X.
  std::string out(kClassesRoot.substr(0, kClassesRoot.size() - 1));
  for (std::string_view p : parts) {
    out += '\\';
    out += p;
  }
  return out;
}

// Example: major 1 and minor 0 give "1.0", which names the TypeLib subkey and fills the Version
// values.
std::string Version() {
  const auto& lib = TypeLibrary();
  return std::to_string(lib.versionMajor) + "." + std::to_string(lib.versionMinor);
}

bool RegisterTypeLib(RegistryFile& reg, const std::string& serverPath) {
  const auto& lib = TypeLibrary();
  std::string base = Key({"TypeLib", lib.libid, Version()});
  // HELPDIR is the directory that holds the server file; a server path that is a bare file name
  // gives an empty directory.
  std::string helpDir = std::filesystem::path(serverPath).parent_path().string();
  // The && chain stops at the first failed SetValue, so later values are never written and ok
  // stays false for the rest of the function.
  bool ok = reg.SetValue(base, "@", lib.libraryName) && reg.SetValue(base + "\\0\\win64", "@", serverPath) &&
            reg.SetValue(base + "\\FLAGS", "@", "0") && reg.SetValue(base + "\\HELPDIR", "@", helpDir);
  // Both the dispatch and the event interface point at the standard dispatch proxy and back to
  // this library and its version.
  for (auto [name, iid] :
       {std::pair{lib.dispatchInterface, lib.dispatchIid}, {lib.eventInterface, lib.eventIid}}) {
    std::string iface = Key({"Interface", iid});
    ok = ok && reg.SetValue(iface, "@", name) &&
         reg.SetValue(iface + "\\ProxyStubClsid32", "@", kDispatchProxy) &&
         reg.SetValue(iface + "\\TypeLib", "@", lib.libid) &&
         reg.SetValue(iface + "\\TypeLib", "Version", Version());
  }
  return ok;
}

bool RegisterClasses(RegistryFile& reg, const std::string& serverPath) {
  const auto& lib = TypeLibrary();
  std::string clsid = Key({"CLSID", lib.clsid});
  bool ok =
      reg.SetValue(clsid, "@", lib.classDoc) && reg.SetValue(clsid + "\\InprocServer32", "@", serverPath) &&
      reg.SetValue(clsid + "\\InprocServer32", "ThreadingModel", "Apartment") &&
      reg.SetValue(clsid + "\\ProgID", "@", lib.progid) &&
      reg.SetValue(clsid + "\\ToolboxBitmap32", "@", serverPath + ", 1") &&
      reg.SetValue(clsid + "\\MiscStatus", "@", "0") &&
      reg.SetValue(clsid + "\\MiscStatus\\1", "@", std::to_string(0x20191)) &&
      reg.SetValue(clsid + "\\TypeLib", "@", lib.libid) && reg.SetValue(clsid + "\\Version", "@", Version());
  // The Control key's result is not checked, so it cannot change ok.
  reg.CreateKey(clsid + "\\Control");
  std::string progid = Key({lib.progid});
  ok = ok && reg.SetValue(progid, "@", lib.classDoc) && reg.SetValue(progid + "\\CLSID", "@", lib.clsid);

  std::string page = Key({"CLSID", kPropPageClsid});
  ok = ok && reg.SetValue(page, "@", "Varnok64 Property Page") &&
       reg.SetValue(page + "\\InprocServer32", "@", serverPath) &&
       reg.SetValue(page + "\\InprocServer32", "ThreadingModel", "Apartment") &&
       reg.SetValue(page + "\\ProgID", "@", kPropPageProgId);
  return ok;
}

void RegisterCategories(RegistryFile& reg, CategoryManager& manager) {
  const std::pair<std::string_view, std::string_view> categories[] = {
      {kCatidSafeForScripting, "Controls that are safely scriptable"},
      {kCatidSafeForInitializing, "Controls safely initializable from persistent data"},
  };
  for (auto [catid, description] : categories) {
    // The description is cut to 127 characters. The class is marked as implementing a category
    // only when registering that category succeeded, and neither failure is reported to the
    // caller.
    if (manager.RegisterCategory(reg, catid, description.substr(0, 127))) {
      manager.RegisterClassImplements(reg, TypeLibrary().clsid, catid);
    }
  }
}

}  // namespace

bool RegistryCategoryManager::RegisterCategory(RegistryFile& registry, std::string_view catid,
                                               std::string_view description) {
  return registry.SetValue(Key({"Component Categories", catid}), "409", description);
}

bool RegistryCategoryManager::RegisterClassImplements(RegistryFile& registry, std::string_view clsid,
                                                      std::string_view catid) {
  std::string key = Key({"CLSID", clsid, "Implemented Categories", catid});
  // The CreateKey result is ignored; success is judged by whether the key exists afterwards, so a
  // key that was already present counts as success.
  registry.CreateKey(key);
  return registry.KeyExists(key);
}

std::uint32_t DllRegisterServer(const std::string& registryPath, const std::string& serverPath,
                                CategoryManager* manager) {
  RegistryFile reg;
  // An empty path or a failed load returns kSelfRegTypeLib, the same code as a failure of the
  // first stage.
  if (registryPath.empty() || !reg.Load(registryPath)) return kSelfRegTypeLib;
  if (!RegisterTypeLib(reg, serverPath) || !reg.Save(registryPath)) return kSelfRegTypeLib;
  // The type library keys were already saved by this point, so a failure in the class stage leaves
  // them in the file.
  if (!RegisterClasses(reg, serverPath) || !reg.Save(registryPath)) return kSelfRegClass;
  if (manager != nullptr) {
    RegisterCategories(reg, *manager);
    (void)reg.Save(registryPath);  // the category steps may fail without harm
  }
  return kSelfRegOk;
}

std::uint32_t DllUnregisterServer(const std::string& registryPath) {
  const auto& lib = TypeLibrary();
  RegistryFile reg;
  if (registryPath.empty() || !reg.Load(registryPath)) return kSelfRegTypeLib;
  // DeleteTree results are ignored; only failed saves are reported, the first as kSelfRegTypeLib
  // and the second as kSelfRegClass.
  reg.DeleteTree(Key({"TypeLib", lib.libid, Version()}));
  reg.DeleteTree(Key({"Interface", lib.dispatchIid}));
  reg.DeleteTree(Key({"Interface", lib.eventIid}));
  // If this save fails, the class, ProgID and property page keys are not removed from the file.
  if (!reg.Save(registryPath)) return kSelfRegTypeLib;
  reg.DeleteTree(Key({"CLSID", lib.clsid}));
  reg.DeleteTree(Key({lib.progid}));
  reg.DeleteTree(Key({"CLSID", kPropPageClsid}));
  if (!reg.Save(registryPath)) return kSelfRegClass;
  return kSelfRegOk;
}

}  // namespace varnok64
