/*
 * Turns a dispatch identifier and a list of automation values into a call on the control. Invoke
 * looks the method up in the method table, checks the argument count and each argument's kind, and
 * only then fetches the handler from a table built once from the five registration groups. Each
 * handler converts the values to the member function's parameters and converts its result back to
 * a Value.
 */
#include "control/dispatch.h"

namespace varnok64 {

Value ToValue(int32_t v) { return v; }

Value ToValue(const Bstr& v) {
  // An absent Bstr becomes NullString, so the caller can tell it from an empty text.
  if (!v) return NullString{};
  return *v;
}

std::string_view DispatchErrorText(DispatchError error) {
  switch (error) {
    case DispatchError::None:
      return "";
    case DispatchError::UnknownMethod:
      return "unknown method";
    case DispatchError::WrongArgCount:
      return "wrong number of arguments";
    case DispatchError::WrongArgType:
      return "wrong argument type";
    case DispatchError::NotImplemented:
      return "method not available in this build";
  }
  return "";
}

void HandlerTable::Set(int32_t dispid, Handler handler) { handlers_.at(static_cast<std::size_t>(dispid)) = handler; }

Handler HandlerTable::Get(int32_t dispid) const {
  // Slot 0 is never used; identifiers outside 1..kMethodCount give no handler instead of indexing
  // past the array, while Set uses at() and throws.
  if (dispid < 1 || dispid > kMethodCount) return nullptr;
  return handlers_[static_cast<std::size_t>(dispid)];
}

namespace {

const HandlerTable& Handlers() {
  static const HandlerTable table = [] {
    HandlerTable t;
    RegisterReaderMethods(t);
    RegisterCardMethods(t);
    RegisterCryptoMethods(t);
    RegisterDialogMethods(t);
    RegisterTransactionMethods(t);
    return t;
  }();
  return table;
}

bool Matches(const Value& v, VType type) {
  if (type == VType::I4) return std::holds_alternative<int32_t>(v);
  return !std::holds_alternative<int32_t>(v);
}

}  // namespace

bool HasHandler(int32_t dispid) { return Handlers().Get(dispid) != nullptr; }

DispatchResult Invoke(CVarnok64Ctrl& ctrl, int32_t dispid, std::span<const Value> args) {
  const MethodInfo* method = FindMethod(dispid);
  if (method == nullptr) return {DispatchError::UnknownMethod, NullString{}};
  auto params = method->params();
  if (args.size() != params.size()) return {DispatchError::WrongArgCount, NullString{}};
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!Matches(args[i], params[i].type)) return {DispatchError::WrongArgType, NullString{}};
  }
  Handler handler = Handlers().Get(dispid);
  if (handler == nullptr) return {DispatchError::NotImplemented, NullString{}};
  return {DispatchError::None, handler(ctrl, args)};
}

}  // namespace varnok64
