#include "control/dispatch.h"

namespace varnok64 {

void RegisterTransferMethods(HandlerTable& table);

// The environment queries live here for now; the dialog flows join them.
void RegisterDialogMethods(HandlerTable& table) {
  VARNOK64_BIND(table, GetAPIVersion);
  VARNOK64_BIND(table, GetInstallWay);
  VARNOK64_BIND(table, GetLocaleType);
  RegisterTransferMethods(table);
  VARNOK64_BIND(table, CommAccountProc);
}

}  // namespace varnok64
