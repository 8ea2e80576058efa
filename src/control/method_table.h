#pragma once
// The automation interface of the control: every method with its dispatch
// identifier, parameter names and types, result type, and whether the host
// page check guards it. The type library, the host's message dispatch and the
// page library are all derived from this table.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace varnok64 {

enum class VType { I4, BSTR };

// First: the handler runs CheckHostSite before anything else.
// Inside: the handler runs it after its own first steps (ConnectCard, ReConnectCard).
enum class HostCheck { None, First, Inside };

struct ParamInfo {
  std::string_view name;
  VType type;
};

constexpr std::size_t kMaxParams = 12;

struct MethodInfo {
  std::int32_t dispid;
  std::string_view name;
  std::array<ParamInfo, kMaxParams> paramStorage;
  std::size_t paramCount;
  VType result;
  HostCheck hostCheck;

  std::span<const ParamInfo> params() const { return {paramStorage.data(), paramCount}; }
};

constexpr std::int32_t kMethodCount = 84;

// All methods, ordered by dispatch identifier (1..84).
std::span<const MethodInfo> Methods();
// nullptr when unknown.
const MethodInfo* FindMethod(std::int32_t dispid);
const MethodInfo* FindMethod(std::string_view name);

std::string_view VTypeName(VType type);

// Library identity, for the type library description.
struct TypeLibraryInfo {
  std::string_view libraryName;
  std::string_view libid;
  std::string_view clsid;
  std::string_view progid;
  std::string_view dispatchInterface;
  std::string_view dispatchIid;
  std::string_view eventInterface;
  std::string_view eventIid;
  std::string_view className;
  std::string_view classDoc;
  int versionMajor;
  int versionMinor;
};
const TypeLibraryInfo& TypeLibrary();

}  // namespace varnok64
