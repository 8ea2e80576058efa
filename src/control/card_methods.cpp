#include "control/dispatch.h"

namespace varnok64 {

void RegisterCardMethods(HandlerTable& table) { (void)table; }

}  // namespace varnok64
