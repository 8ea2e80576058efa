/*
 * Implements FileTransfer over the customer UI and binds it, along with the session, DES and MAC
 * methods, to their dispatch identifiers.
 */
#include "control/dispatch.h"
#include "control/varnok64_ctrl.h"
#include "crypto/file_transfer.h"

namespace varnok64 {

int32_t CVarnok64Ctrl::FileTransfer(const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey) {
  // Reset before the UI check, so a call that returns kNoCustomerUi still leaves the length at 0.
  m_nRespLength = 0;
  if (m_pCustomerUi == nullptr) return kNoCustomerUi;
  return TransferFile(*m_pCustomerUi, pSessionKeyHash, pCpukEncSessionKey,
                      {m_nRespLength, m_strRespData, m_strClearFileName, m_strEncFileName});
}

void RegisterCryptoMethods(HandlerTable& table) {
  VARNOK64_BIND(table, VerifyRN1andGenerateRN2);
  VARNOK64_BIND(table, VerifySessionKeyHash);
  VARNOK64_BIND(table, DESEncipher);
  VARNOK64_BIND(table, DESDecipher);
  VARNOK64_BIND(table, DES);
  VARNOK64_BIND(table, MAC);
  VARNOK64_BIND(table, FileTransfer);
}

}  // namespace varnok64
