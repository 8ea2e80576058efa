#include "control/dispatch.h"

namespace varnok64 {

void RegisterReaderMethods(HandlerTable& table) { (void)table; }

}  // namespace varnok64
