#include "control/dispatch.h"

namespace varnok64 {

void RegisterCryptoMethods(HandlerTable& table) {
  VARNOK64_BIND(table, VerifyRN1andGenerateRN2);
  VARNOK64_BIND(table, VerifySessionKeyHash);
  VARNOK64_BIND(table, DESEncipher);
  VARNOK64_BIND(table, DESDecipher);
  VARNOK64_BIND(table, DES);
  VARNOK64_BIND(table, MAC);
}

}  // namespace varnok64
