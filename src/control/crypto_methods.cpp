#include "control/dispatch.h"

namespace varnok64 {

void RegisterCryptoMethods(HandlerTable& table) { (void)table; }

}  // namespace varnok64
