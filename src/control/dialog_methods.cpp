#include "control/dispatch.h"

namespace varnok64 {

void RegisterDialogMethods(HandlerTable& table) { (void)table; }

}  // namespace varnok64
