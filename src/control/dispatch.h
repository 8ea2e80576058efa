#pragma once
// Calling the control's methods by dispatch identifier with automation values.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/types.h"
#include "control/method_table.h"
#include "control/varnok64_ctrl.h"

namespace varnok64 {

// An automation value: an I4, a string, or a null string.
struct NullString {
  bool operator==(const NullString&) const = default;
};
using Value = std::variant<NullString, int32_t, WString>;

Value ToValue(int32_t v);
Value ToValue(const Bstr& v);

enum class DispatchError {
  None,
  UnknownMethod,   // no such DISPID or name
  WrongArgCount,   // the number of arguments differs from the method's
  WrongArgType,    // an I4 where a string was expected, or the reverse
  NotImplemented,  // the method is listed but has no handler yet
};
std::string_view DispatchErrorText(DispatchError error);

struct DispatchResult {
  DispatchError error = DispatchError::None;
  Value value;
};

using Handler = Value (*)(CVarnok64Ctrl&, std::span<const Value>);

// Checks the arguments against the method table and calls the handler.
DispatchResult Invoke(CVarnok64Ctrl& ctrl, int32_t dispid, std::span<const Value> args);

// True when the method has a handler.
bool HasHandler(int32_t dispid);

// ---- Handler registration -------------------------------------------------
// Each group of methods registers its handlers in its own source file with
// VARNOK64_BIND(table, MethodName); the argument conversion is generated from
// the member function's signature.

class HandlerTable {
 public:
  void Set(int32_t dispid, Handler handler);
  Handler Get(int32_t dispid) const;

 private:
  std::array<Handler, kMethodCount + 1> handlers_{};
};

namespace detail {
template <typename T>
T FromValue(const Value& v) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return std::get<int32_t>(v);
  } else {
    if (std::holds_alternative<NullString>(v)) return Bstr{};
    return Bstr{std::get<WString>(v)};
  }
}

template <typename Sig>
struct MethodTraits;
template <typename R, typename... A>
struct MethodTraits<R (CVarnok64Ctrl::*)(A...)> {
  using Result = R;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};

template <auto Method>
Value Call(CVarnok64Ctrl& ctrl, std::span<const Value> args) {
  using Traits = MethodTraits<decltype(Method)>;
  using Args = typename Traits::Args;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ToValue((ctrl.*Method)(FromValue<std::tuple_element_t<I, Args>>(args[I])...));
  }(std::make_index_sequence<std::tuple_size_v<Args>>{});
}
}  // namespace detail

#define VARNOK64_BIND(table, Name) \
  (table).Set(::varnok64::FindMethod(#Name)->dispid, &::varnok64::detail::Call<&::varnok64::CVarnok64Ctrl::Name>)

// Registration functions, one per group of methods.
void RegisterReaderMethods(HandlerTable& table);   // reader methods, state copies, environment
void RegisterCardMethods(HandlerTable& table);     // card data, PIN, transactions, record writing
void RegisterCryptoMethods(HandlerTable& table);   // session, cipher, DES/MAC, file transfer
void RegisterDialogMethods(HandlerTable& table);   // transfer and common-account dialog flows
void RegisterTransactionMethods(HandlerTable& table);  // PIN, account transactions, record writing

}  // namespace varnok64
